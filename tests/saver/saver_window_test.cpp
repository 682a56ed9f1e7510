// The real saver window on the offscreen platform: its properties, the panel's geometry in
// twips, labels, the Load/tick/drift sequences with the stats-link hooks, dismissal through
// Qt's real input delivery, the shutdown and the pointer's display counter.
#include <gtest/gtest.h>

#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <link.h>

#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cursor_steps.h"
#include "vigil/saver/core/ClockFormat.h"
#include "vigil/saver/core/PanelTable.h"
#include "vigil/saver/core/Step.h"
#include "vigil/saver/ui/FrmScreenSaver.h"

using namespace vigil::saver;

namespace {

// A stats link that records when each hook runs and what the window looked like then.
class RecordingLink : public StatsLink {
 public:
  // The window is only borrowed, and the hooks read it while they run, so it must exist whenever
  // one is called.
  explicit RecordingLink(FrmScreenSaver* w) : w_(w) {}
  std::vector<std::string> calls;
  QSize size_at_load;
  // The load test expects 0 here, so a starting value of 99 makes a hook that never ran show up as
  // a failure.
  int cursor_at_load = 99;
  QString time_at_tick;
  std::function<void(const char*)> fail;  // throws for the named hook when set

  // The hook is recorded before the window is read. When fail throws, the name is in the list but
  // the size and count keep their starting values.
  void on_load() override {
    hook("load");
    size_at_load = w_->size();
    cursor_at_load = w_->cursor_counter().count();
  }
  // Copies the time label as it stands during the hook, so a test can tell whether the labels were
  // written before or after it.
  void on_tick() override {
    hook("tick");
    time_at_tick = w_->Picture1->Label3->text();
  }
  void on_query_unload() override { hook("query_unload"); }
  void on_unload() override { hook("unload"); }

 private:
  // The name is stored before fail may throw, so a failing hook still appears in calls. The test
  // of failing steps depends on that order.
  void hook(const char* name) {
    calls.push_back(name);
    if (fail) fail(name);
  }
  FrmScreenSaver* w_;
};

// Each test gets a new window whose end-of-program callback only counts. The test process
// therefore lives on after a dismissal, and ended shows both that the end came and that it came
// once.
class SaverWindow : public ::testing::Test {
 protected:
  // Also called in the middle of a test that needs a fresh window per row. The old window goes
  // first, while the link it points to still exists; the new link comes after the new window
  // because it takes the window's address.
  void make(const QString& command_line = QString()) {
    ended = 0;
    window.reset();
    window = std::make_unique<FrmScreenSaver>(command_line);
    link = std::make_unique<RecordingLink>(window.get());
    window->set_stats_link(link.get());
    window->set_end_program([this] { ++ended; });
  }
  void SetUp() override { make(); }
  // The window holds a pointer to the link, so it is destroyed before the link.
  void TearDown() override {
    window.reset();
    link.reset();
  }

  // A control's edges in twips from its pixels, relative to Frame1.
  QRectF twips_rect(const QWidget* w) const {
    // mapTo needs the frame to be an ancestor of the control, so this works only for controls
    // inside Frame1. A control 273 pixels in gives 273 x 15 = 4095 twips.
    const QPoint at = w->mapTo(window->Picture1->Frame1, QPoint(0, 0));
    const double tpp = window->scale().twips_per_pixel();
    return QRectF(at.x() * tpp, at.y() * tpp, w->width() * tpp, w->height() * tpp);
  }

  std::unique_ptr<FrmScreenSaver> window;
  std::unique_ptr<RecordingLink> link;
  int ended = 0;
};

// An inch has 1440 twips, and 1440 / 96 DPI = 15.
constexpr double kPixel = 15.0;  // twips per pixel on the test screen

// The libraries loaded in the process: each one's path and whether it has thread-local storage.
std::vector<std::pair<std::string, bool>> loaded_libraries() {
  std::vector<std::pair<std::string, bool>> libraries;
  // The callback is a plain C function pointer, so the lambda cannot capture anything and gets the
  // vector through the void pointer.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* into) {
        bool tls = false;
        // A library with thread-local storage has a program header of type PT_TLS; one is enough.
        for (int i = 0; i < info->dlpi_phnum; ++i) tls = tls || info->dlpi_phdr[i].p_type == PT_TLS;
        static_cast<std::vector<std::pair<std::string, bool>>*>(into)->emplace_back(info->dlpi_name,
                                                                                    tls);
        // Zero asks for the next library; any other value would end the walk.
        return 0;
      },
      &libraries);
  return libraries;
}

// Taken before main, when only the libraries linked with the program are loaded.
const std::vector<std::pair<std::string, bool>> kLibrariesAtStart = loaded_libraries();

TEST_F(SaverWindow, WindowProperties) {
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window->isWindow());
  EXPECT_EQ(window->palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_EQ(window->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_TRUE(window->autoFillBackground());
  EXPECT_EQ(window->font().family().toStdString(), "Verdana");
  EXPECT_DOUBLE_EQ(window->font().pointSizeF(), 8.25);
  EXPECT_FALSE(window->font().bold());
  EXPECT_TRUE(window->windowIcon().availableSizes().contains(QSize(16, 16)));
  EXPECT_EQ(window->scale().twips_per_pixel(), kPixel);
  // The designed client area before Load: 5880 x 6540 twips, centred on the screen.
  EXPECT_EQ(window->size(), QSize(392, 436));
  // The size above is 5880 / 15 = 392 by 6540 / 15 = 436 pixels. The centres are compared as QRect
  // gives them, in whole pixels: both come to 959, 539.
  EXPECT_EQ(window->geometry().center(), QRect(0, 0, 1920, 1080).center());
  EXPECT_FALSE(window->isVisible());

  // Both timers run from the window's creation.
  ASSERT_NE(window->Timer2, nullptr);
  ASSERT_NE(window->Timer1, nullptr);
  // Timer2 is the clock's tick each second and Timer1 the drift every ten. The tests below call
  // the two handlers directly instead of waiting for them.
  EXPECT_EQ(window->Timer2->interval(), 1000);
  EXPECT_EQ(window->Timer1->interval(), 10000);
  EXPECT_TRUE(window->Timer2->isActive());
  EXPECT_TRUE(window->Timer1->isActive());
}

TEST_F(SaverWindow, PanelFrameLinesAndBanner) {
  EXPECT_EQ(window->Picture1->geometry(), QRect(8, 8, 377, 409));  // 120, 120, 5655 x 6135
  EXPECT_EQ(window->Picture1->Frame1->geometry(), QRect(0, 0, 377, 409));
  EXPECT_EQ(window->Picture1->Frame1->frameShape(), QFrame::Box);
  EXPECT_EQ(window->Picture1->Frame1->lineWidth(), 1);
  // The panel lets mouse events through to the window behind it. Without this, presses and moves
  // over the panel would not reach the window's own handlers, which the dismissal tests below rely
  // on.
  EXPECT_TRUE(window->Picture1->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Panel: black, foreground the system's window-text colour; frame: black with white.
  EXPECT_EQ(window->Picture1->palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_EQ(window->Picture1->palette().color(QPalette::WindowText),
            QGuiApplication::palette().color(QPalette::WindowText));
  EXPECT_NE(QGuiApplication::palette().color(QPalette::WindowText), QColor(Qt::white))
      << "the system colour must differ from the window's for this check to tell them apart";
  EXPECT_EQ(window->Picture1->Frame1->palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_EQ(window->Picture1->Frame1->palette().color(QPalette::WindowText), QColor(Qt::white));

  struct Row {
    LineShape* line;
    int y;
  } lines[] = {{window->Picture1->Line1, 128},
               {window->Picture1->Line2, 240},
               {window->Picture1->Line3, 312}};
  for (const Row& r : lines) {
    EXPECT_EQ(r.line->geometry(), QRect(0, r.y, 377, 1)) << r.line->objectName().toStdString();
  }

  // The banner: 300 x 60 colour pixels, unscaled, at 600, 120 twips.
  const QPixmap banner = window->Picture1->Image1->pixmap();
  // An ASSERT, because the sampling below makes sense only for a picture of this size.
  ASSERT_EQ(banner.size(), QSize(300, 60));
  EXPECT_EQ(window->Picture1->Image1->geometry(), QRect(40, 8, 300, 60));
  EXPECT_FALSE(window->Picture1->Image1->hasScaledContents());
  const QImage img = banner.toImage();
  // Every third pixel both ways gives 100 x 20 = 2000 samples. Greys have nearly equal channels,
  // so a gap above 30 marks real colour, and more than a quarter of the samples must show it.
  int coloured = 0;
  for (int y = 0; y < img.height(); y += 3)
    for (int x = 0; x < img.width(); x += 3) {
      const QColor c = img.pixelColor(x, y);
      if (std::abs(c.red() - c.green()) > 30 || std::abs(c.green() - c.blue()) > 30) ++coloured;
    }
  EXPECT_GT(coloured, 500) << "the banner is a colour picture";
}

// LeakSanitizer's scan at exit reads each thread's static TLS whole, but GCC 12's runtime
// measures a thread-local block that a library loaded with dlopen takes from malloc by a guess
// that fails (and faults the scan) for some heap addresses. So in the sanitizer build no such
// block comes with the banner: its decoder, loaded with Qt's jpeg plugin, was loaded at start.
TEST_F(SaverWindow, TheBannersDecoderBringsNoThreadLocalStorageInTheSanitizerBuild) {
#ifndef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "only the sanitizer build loads the banner's decoder at start";
#endif
  // The fixture has already built the window, so a banner that is present means its decoder has
  // been loaded by now.
  ASSERT_FALSE(window->Picture1->Image1->pixmap().isNull());
  std::set<std::string> at_start;
  for (const auto& [path, tls] : kLibrariesAtStart) at_start.insert(path);
  bool plugin_loaded_later = false;
  for (const auto& [path, tls] : loaded_libraries()) {
    // Libraries linked with the program are left out; only those that came later are held to the
    // rule.
    if (at_start.count(path) != 0) continue;
    plugin_loaded_later = plugin_loaded_later || path.ends_with("/libqjpeg.so");
    EXPECT_FALSE(tls) << path << " came with dlopen and has thread-local storage";
  }
  // Guards the loop above: had the plugin not come in after the start, the check for thread-local
  // storage would pass without having looked at it.
  EXPECT_TRUE(plugin_loaded_later) << "the banner was not decoded by Qt's jpeg plugin";
}

TEST_F(SaverWindow, ControlArraysAreIndexedByTheirIndices) {
  // The indices have gaps, for example 7 to 9 in Label1, so the controls are held in maps. Code
  // that goes through them has to walk the map, not count up to its size.
  auto keys = [](const std::map<int, TwipsLabel*>& m) {
    std::set<int> k;
    for (const auto& [i, l] : m) k.insert(i);
    return k;
  };
  EXPECT_EQ(keys(window->Picture1->Label1),
            (std::set<int>{0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 39, 52, 54}));
  EXPECT_EQ(keys(window->Picture1->lblSysMonitorLabel), (std::set<int>{0, 1, 8, 9, 11, 12}));
  EXPECT_EQ(keys(window->Picture1->lblSysMonitor), (std::set<int>{8, 9, 11, 12}));
  EXPECT_EQ(window->Picture1->Label1.at(3)->control_name().toStdString(), "Label1(3)");
  EXPECT_EQ(window->Picture1->lblSysMonitor.at(9)->text().toStdString(), "0.00 MB");
  EXPECT_EQ(window->Picture1->lblSysMonitorLabel.at(0)->text().toStdString(), "-");
  EXPECT_EQ(window->Picture1->Label1.at(52)->text().toStdString(), "Current CPU Usage:");
  EXPECT_EQ(window->Picture1->labels().size(), panel_labels().size());
}

TEST_F(SaverWindow, EveryLabelAsDesigned) {
  // The loop pairs labels and designs by position, so the sizes must agree before either is
  // indexed. The panel has to keep its labels in the table's order.
  ASSERT_EQ(window->Picture1->labels().size(), panel_labels().size());
  for (size_t i = 0; i < panel_labels().size(); ++i) {
    const LabelDesign& design = panel_labels()[i];
    const TwipsLabel* label = window->Picture1->labels()[i];
    const std::string name = label->control_name().toStdString();
    EXPECT_EQ(label->text().toStdString(), design.text) << name;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    EXPECT_EQ(label->auto_size(), design.auto_size) << name;
    EXPECT_EQ(label->wordWrap(), !design.auto_size) << name;
    EXPECT_EQ(label->parentWidget(), window->Picture1->Frame1) << name;
    EXPECT_EQ(label->autoFillBackground(), !design.transparent) << name;
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white)) << name;
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(Qt::black)) << name;
    EXPECT_EQ(label->toolTip().toStdString(), design.tool_tip) << name;
    // The mask drops the vertical flags, which would otherwise spoil the comparison with a single
    // horizontal one.
    const Qt::Alignment h = label->alignment() & Qt::AlignHorizontal_Mask;
    EXPECT_EQ(h, design.align == Align::Left    ? Qt::AlignLeft
                 : design.align == Align::Right ? Qt::AlignRight
                                                : Qt::AlignHCenter)
        << name;
    const QFont f = label->font();
    EXPECT_EQ(f.family().toStdString(), "Verdana") << name;
    // A design without a font size of its own has 0 here and takes the window's 8.25 points.
    EXPECT_DOUBLE_EQ(f.pointSizeF(), design.font_points > 0 ? design.font_points : 8.25) << name;
    EXPECT_EQ(f.bold(), design.bold) << name;
    // The top is checked for every label. An auto-sized label's left and width depend on its text,
    // so only fixed labels are compared with the whole box below.
    EXPECT_EQ(label->box().top, design.box.top) << name;
    if (!design.auto_size) {
      // Fixed labels keep their designed box exactly, and show it within a pixel.
      EXPECT_EQ(label->box().left, design.box.left) << name;
      EXPECT_EQ(label->box().width, design.box.width) << name;
      EXPECT_EQ(label->box().height, design.box.height) << name;
      const QRectF r = twips_rect(label);
      // Boxes are kept in twips but shown on whole pixels, so an edge may be off by up to one
      // pixel, 15 twips.
      EXPECT_NEAR(r.left(), design.box.left, kPixel) << name;
      EXPECT_NEAR(r.right(), design.box.left + design.box.width, kPixel) << name;
      EXPECT_NEAR(r.top(), design.box.top, kPixel) << name;
      EXPECT_NEAR(r.height(), design.box.height, kPixel) << name;
    }
  }
}

enum class Edge { Left, Right, Centre };

// Each column is checked twice: exactly in the label's own box in twips, then within a pixel on
// the screen. A rounding error on the screen therefore cannot hide a wrong box, nor the other way
// round.
TEST_F(SaverWindow, LabelColumnsLineUp) {
  struct Row {
    const char* what;
    std::vector<TwipsLabel*> labels;
    Edge edge;
    double at;
  };
  // Taken as plain references because the rows use operator[], which a const map lacks. An index
  // that does not exist would add a null pointer, and the ASSERT_NE in the loop catches that.
  auto& l1 = window->Picture1->Label1;
  auto& sl = window->Picture1->lblSysMonitorLabel;
  auto& sv = window->Picture1->lblSysMonitor;
  const Row rows[] = {
      {"network and memory captions",
       {l1[39], l1[0], l1[1], l1[2], l1[10], l1[11], l1[12], l1[13]},
       Edge::Right,
       3015},
      {"network and memory values",
       {l1[3], l1[4], l1[5], l1[6], window->Picture1->Label25, window->Picture1->Label26,
        window->Picture1->Label27, window->Picture1->Label40},
       Edge::Right,
       4815},
      {"drive captions", {sl[1], sl[9], sl[8], sl[11], sl[12]}, Edge::Right, 3060},
      {"drive values", {sv[9], sv[8], sv[11], sv[12]}, Edge::Right, 4785},
      {"drive name", {sl[0]}, Edge::Right, 4755},
      {"date and time", {window->Picture1->Label2, window->Picture1->Label3}, Edge::Centre, 2827.5},
      {"cpu figures, left-aligned", {window->Picture1->Label50}, Edge::Left, 1920},
      {"clock speed", {window->Picture1->lblMHzCurr}, Edge::Right, 5460},
  };
  for (const Row& r : rows) {
    for (TwipsLabel* label : r.labels) {
      ASSERT_NE(label, nullptr) << r.what;
      const std::string name = label->control_name().toStdString();
      const LabelBox& b = label->box();
      // The anchor follows from the alignment: the drive values are right-aligned, so their left
      // edges differ while left plus width stays at 4785.
      const double model = r.edge == Edge::Left    ? b.left
                           : r.edge == Edge::Right ? b.right()
                                                   : b.centre();
      EXPECT_EQ(model, r.at) << r.what << ": " << name;
      const QRectF px = twips_rect(label);
      const double shown = r.edge == Edge::Left    ? px.left()
                           : r.edge == Edge::Right ? px.left() + px.width()
                                                   : px.left() + px.width() / 2;
      EXPECT_NEAR(shown, r.at, kPixel) << r.what << ": " << name;
    }
  }
}

// The new texts are longer than the old ones, so each label has to widen away from its anchor: to
// the left when right-aligned, to both sides when centred, to the right when left-aligned.
TEST_F(SaverWindow, AutoSizedLabelsKeepTheirAnchorWhenTheTextGrows) {
  struct Row {
    TwipsLabel* label;
    const char* text;
    Edge edge;
  } rows[] = {
      {window->Picture1->lblSysMonitor[9], "250,000.00 MB", Edge::Right},
      {window->Picture1->lblSysMonitorLabel[0], "/home/someone", Edge::Right},
      {window->Picture1->lblMHzCurr, "12,394.00 MHz", Edge::Right},
      {window->Picture1->Label2, "Wednesday, September 28, 2005", Edge::Centre},
      {window->Picture1->Label50, "100 %", Edge::Left},
  };
  for (const Row& r : rows) {
    const std::string name = r.label->control_name().toStdString();
    // The box is copied, not referenced, since set_text below changes the label's own.
    const LabelBox before = r.label->box();
    const QRect px_before = r.label->geometry();
    r.label->set_text(QString::fromLatin1(r.text));
    const LabelBox after = r.label->box();
    EXPECT_GT(after.width, before.width) << name;
    EXPECT_GT(r.label->width(), px_before.width()) << name;
    EXPECT_EQ(after.top, before.top) << name;
    switch (r.edge) {
      case Edge::Right:
        EXPECT_EQ(after.right(), before.right()) << name;
        // The box keeps the edge exactly, but position and width are each rounded to pixels, so
        // the visible edge may move by one.
        EXPECT_NEAR(r.label->geometry().right(), px_before.right(), 1) << name;
        EXPECT_LT(after.left, before.left) << name;
        break;
      case Edge::Centre:
        EXPECT_EQ(after.centre(), before.centre()) << name;
        EXPECT_NEAR(r.label->geometry().center().x(), px_before.center().x(), 1) << name;
        break;
      case Edge::Left:
        EXPECT_EQ(after.left, before.left) << name;
        // No tolerance here: the left edge itself does not change, so it lands on the same pixel
        // as before.
        EXPECT_EQ(r.label->geometry().left(), px_before.left()) << name;
        break;
    }
    // The label is wide enough for its text on one line.
    EXPECT_GE(r.label->width(), QFontMetrics(r.label->font()).horizontalAdvance(r.label->text()))
        << name;
  }
}

// QLabel's own setters of the text skip the relayout above: a TwipsLabel offers none of them
// (the QLabel line shows the check finds them where they are).
template <class L>
concept SetsTextPastRelayout = requires(L& l) {
  // The four setters are joined by "or", so a single reachable one makes the concept true.
  l.setText(QString());
}
|| requires(L& l) { l.setNum(1); }
|| requires(L& l) { l.setNum(1.0); }
|| requires(L& l) { l.clear(); };
static_assert(SetsTextPastRelayout<QLabel>);
// Checked while compiling: the build stops as soon as even one of these setters can be called on a
// TwipsLabel, because a text set that way would leave the box at its old size.
static_assert(!SetsTextPastRelayout<TwipsLabel>);

// Rows of the label's picture that hold any white-ish pixel.
std::vector<bool> lit_rows(QWidget* w) {
  // Draws the label into a picture, so the test sees the lines as they are really laid out. The
  // text is white on black, and a grey value above 128 separates the two.
  const QImage img = w->grab().toImage();
  std::vector<bool> rows(img.height(), false);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) > 128) rows[y] = true;
  return rows;
}

TEST_F(SaverWindow, FixedLabelKeepsItsBoxAndWrapsAtBlanks) {
  TwipsLabel* label = window->Picture1->Label66;  // 5415 x 495 twips: room for two lines
  const QRect box = label->geometry();
  const int line = QFontMetrics(label->font()).lineSpacing();
  // Makes sure the font leaves room for two lines in the 495 / 15 = 33 pixel box, with one pixel
  // of slack. With a larger font the second line would be cut off and the last check would say
  // nothing about wrapping.
  ASSERT_LT(line * 2, box.height() + 2);

  label->set_text(QStringLiteral("short"));
  std::vector<bool> rows = lit_rows(label);
  bool second_line = false;
  // Starts just below the first line's height, so the first line's own pixels do not count as a
  // second one.
  for (int y = line + 1; y < box.height(); ++y) second_line = second_line || rows[y];
  EXPECT_FALSE(second_line) << "one short word stays on the first line";

  label->set_text(
      QStringLiteral("host.example uptime 12 days 04:11 load 0.52 0.48 0.40 users 3 "
                     "processes 412 running 2 sleeping 410"));
  EXPECT_EQ(label->geometry(), box) << "a fixed label keeps its box";
  EXPECT_EQ(label->box().width, 5415);
  EXPECT_EQ(label->box().height, 495);
  rows = lit_rows(label);
  for (int y = line + 1; y < box.height(); ++y) second_line = second_line || rows[y];
  EXPECT_TRUE(second_line) << "a long text wraps onto the second line";
}

// If the label took the text as rich text, the tags would vanish from view and the width would fit
// "bold" alone. Checking the width shows that measuring, too, works on the literal characters.
TEST_F(SaverWindow, LabelTextIsPlainText) {
  const QString markup = QStringLiteral("<b>bold</b> &amp; <img src=x>");
  window->Picture1->Label50->set_text(markup);
  EXPECT_EQ(window->Picture1->Label50->text(), markup);
  EXPECT_EQ(window->Picture1->Label50->textFormat(), Qt::PlainText);
  // Auto-size measured the literal text, markup and all.
  const int literal = QFontMetrics(window->Picture1->Label50->font()).horizontalAdvance(markup);
  // The width must hold the text and may exceed it by one pixel at most, which leaves room for
  // rounding up between twips and pixels.
  EXPECT_GE(window->Picture1->Label50->width(), literal);
  EXPECT_LE(window->Picture1->Label50->width(), literal + 1);
}

TEST_F(SaverWindow, LoadSizesCentresWritesAndHidesThePointer) {
  // The date is taken before and after Load, and either is accepted below, so a run across
  // midnight does not fail.
  const QDate before = QDate::currentDate();
  window->Load();
  const QDate after = QDate::currentDate();

  EXPECT_EQ(ended, 0);
  EXPECT_EQ(window->size(), QSize(1920, 1080));
  EXPECT_EQ(window->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_TRUE(window->windowState().testFlag(Qt::WindowFullScreen));
  // 1920 x 15 = 28800 and 1080 x 15 = 16200 twips.
  EXPECT_EQ(window->ScaleWidth(), 28800);
  EXPECT_EQ(window->ScaleHeight(), 16200);
  // Half of what the panel leaves free: (28800 - 5655) / 2 = 11572.5 across and (16200 - 6135) / 2
  // = 5032.5 down.
  EXPECT_EQ(window->panel_place().left, 11572.5f);
  EXPECT_EQ(window->panel_place().top, 5032.5f);
  // The halves go up to the next pixel; the place in twips keeps its fraction, so the drift does
  // not pile up rounding errors.
  EXPECT_EQ(window->Picture1->pos(), QPoint(772, 336));  // 771.5, 335.5 pixels
  EXPECT_EQ(window->drift_steps().horizontal, 1000);
  EXPECT_EQ(window->drift_steps().vertical, 1000);
  // One hide from 0 gives -1, and a count below zero means the pointer is hidden.
  EXPECT_EQ(window->cursor_counter().count(), -1);
  EXPECT_EQ(window->cursor().shape(), Qt::BlankCursor);

  const QString date = window->Picture1->Label2->text();
  EXPECT_TRUE(date == format_date(before, QLocale()) || date == format_date(after, QLocale()))
      << date.toStdString();
  // The time cannot be foreseen, so only its form is checked: hours 01 to 12, two digits
  // throughout, then AM or PM. An hour of 00 or 13 would not match.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^(0[1-9]|1[0-2]):[0-5]\\d:[0-5]\\d (AM|PM)$"))
                  .match(window->Picture1->Label3->text())
                  .hasMatch())
      << window->Picture1->Label3->text().toStdString();

  // The stats-link step runs right after the command-line check: before the sizing and
  // before the pointer is hidden.
  ASSERT_FALSE(link->calls.empty());
  EXPECT_EQ(link->calls.front(), "load");
  EXPECT_EQ(link->size_at_load, QSize(392, 436));
  EXPECT_EQ(link->cursor_at_load, 0);
}

// Load has to return right after asking for the end. The checks show that nothing later in it took
// place: no hook ran, the size is still the designed one, the pointer was not hidden and the time
// label holds its designed text.
TEST(SaverWindowPreview, PreviewRequestEndsLoadBeforeAnythingElse) {
  for (const char* line : {"/p", "/P", "/p 123", "/pfoo"}) {
    FrmScreenSaver window(QString::fromLatin1(line));
    int ended = 0;
    RecordingLink link(&window);
    window.set_stats_link(&link);
    window.set_end_program([&] { ++ended; });
    window.Load();
    EXPECT_EQ(ended, 1) << line;
    EXPECT_TRUE(link.calls.empty()) << line;
    EXPECT_EQ(window.size(), QSize(392, 436)) << line;
    EXPECT_EQ(window.cursor_counter().count(), 0) << line;
    EXPECT_EQ(window.Picture1->Label3->text().toStdString(), "12:00:00 AM") << line;
    EXPECT_FALSE(window.isVisible()) << line;
  }
  for (const char* line : {"/s", "/S", "", "x"}) {
    FrmScreenSaver window(QString::fromLatin1(line));
    int ended = 0;
    // No stats link is set for these windows, so the loop also shows that Load gets through
    // without one.
    window.set_end_program([&] { ++ended; });
    window.Load();
    EXPECT_EQ(ended, 0) << line;
    EXPECT_EQ(window.size(), QSize(1920, 1080)) << line;
    EXPECT_EQ(window.cursor_counter().count(), -1) << line;
  }
}

TEST_F(SaverWindow, AFailingStepIsSkippedAndTheNextRuns) {
  // Every hook throws from here on, beginning with the one in Load. The panel is centred and the
  // pointer hidden after that hook, so the two checks below show that Load went on.
  link->fail = [](const char*) { throw StepFailed("socket refused"); };
  window->Load();
  EXPECT_EQ(window->panel_place().left, 11572.5f);
  EXPECT_EQ(window->cursor_counter().count(), -1);

  // No formatted time can read "stale", so any other text afterwards proves that the tick wrote
  // the label.
  window->Picture1->Label3->set_text(QStringLiteral("stale"));
  window->Timer2_Timer();  // the tick's link step throws too; offscreen has no X11 to restack
  EXPECT_NE(window->Picture1->Label3->text(), QStringLiteral("stale"));

  window->unload_window();  // both shutdown hooks throw; the pointer still comes back
  // The count was -1 after Load, and the shutdown shows the pointer twice: -1, 0, 1.
  EXPECT_EQ(window->cursor_counter().count(), 1);
  EXPECT_EQ(ended, 1);
  // Each hook is listed although each threw, and none is tried a second time.
  EXPECT_EQ(link->calls, (std::vector<std::string>{"load", "tick", "query_unload", "unload"}));
}

TEST_F(SaverWindow, TickRewritesDateAndTimeThenRunsTheLinkStep) {
  // No event loop runs between here and the checks, so the real Timer2 cannot slip in a second
  // tick.
  window->Load();
  window->Picture1->Label2->set_text(QStringLiteral("old date"));
  window->Picture1->Label3->set_text(QStringLiteral("old time"));
  // Drops the "load" entry, so the list below holds only what the tick itself called.
  link->calls.clear();
  window->Timer2_Timer();
  EXPECT_NE(window->Picture1->Label2->text(), QStringLiteral("old date"));
  EXPECT_NE(window->Picture1->Label3->text(), QStringLiteral("old time"));
  EXPECT_EQ(link->calls, std::vector<std::string>{"tick"});
  EXPECT_EQ(link->time_at_tick, window->Picture1->Label3->text())
      << "the request goes out after the labels are written";
  EXPECT_TRUE(window->isVisible()) << "the tick's SetWindowPos step shows the window";
  EXPECT_EQ(window->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_EQ(ended, 0);
}

TEST_F(SaverWindow, DriftMovesThePanelOnScreen) {
  window->Load();
  // The step counts are totals from the start, not per row. After 5 steps left is 11572.5 + 5000 =
  // 16572.5 twips, and 16572.5 / 15 = 1104.8 is shown at pixel 1105. Down, the panel's lower edge
  // is then at 16167.5 of 16200, so the next steps go up; across, it turns after step 11, where
  // another 1000 would pass 28800.
  struct Row {
    int steps;
    float left, top;
    QPoint px;
  } rows[] = {{5, 16572.5f, 10032.5f, QPoint(1105, 669)},
              {11, 22572.5f, 4032.5f, QPoint(1505, 269)},
              {12, 21572.5f, 3032.5f, QPoint(1438, 202)}};
  int done = 0;
  for (const Row& r : rows) {
    while (done < r.steps) {
      window->Timer1_Timer();
      ++done;
    }
    EXPECT_EQ(window->panel_place().left, r.left) << r.steps;
    EXPECT_EQ(window->panel_place().top, r.top) << r.steps;
    EXPECT_EQ(window->Picture1->pos(), r.px) << r.steps;
    // The drift changes the place alone; a size that varied with rounding would make the frame
    // flicker between widths.
    EXPECT_EQ(window->Picture1->size(), QSize(377, 409));
  }
}

TEST_F(SaverWindow, PointerCounterDrivesTheCursor) {
  EXPECT_EQ(window->cursor_counter().count(), 0);
  // The same steps as in the bare counter's test, now through the window, so the count and the
  // visible cursor cannot come apart.
  for (const test::CursorStep& r : test::kCursorSteps) {
    EXPECT_EQ(window->ShowCursor(r.show), r.count);
    EXPECT_EQ(window->cursor().shape() == Qt::BlankCursor, r.hidden) << r.count;
  }
}

// Input through Qt's real delivery on the shown window: key press, button press (over a
// label, which passes it on to the window), pointer moves, the window manager's close.
TEST_F(SaverWindow, DismissalUnloadsTheWindow) {
  struct Row {
    const char* what;
    std::function<void(FrmScreenSaver&, QWindow*, QPoint)> input;
    int ends_after;  // inputs given before the end is expected
  };
  // Tab has a row of its own because Qt normally takes that key for moving the focus, before a
  // widget's key handler sees it. The buttons are clicked through the QWindow, so Qt itself finds
  // the widget under the point.
  const Row rows[] = {
      {"key press", [](FrmScreenSaver& w, QWindow*, QPoint) { QTest::keyClick(&w, Qt::Key_A); }, 0},
      {"tab key", [](FrmScreenSaver& w, QWindow*, QPoint) { QTest::keyClick(&w, Qt::Key_Tab); }, 0},
      {"button press",
       [](FrmScreenSaver&, QWindow* h, QPoint at) { QTest::mouseClick(h, Qt::LeftButton, {}, at); },
       0},
      {"right button",
       [](FrmScreenSaver&, QWindow* h, QPoint at) {
         QTest::mouseClick(h, Qt::RightButton, {}, at);
       },
       0},
      {"close", [](FrmScreenSaver& w, QWindow*, QPoint) { w.close(); }, 0},
  };
  for (const Row& r : rows) {
    // A window can be dismissed only once, so every row needs a new one.
    make();
    window->Load();
    window->show();
    // Input sent before the window is exposed might not be delivered as on a real screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    link->calls.clear();
    // The label's centre in the window's coordinates, since the click is sent to the window and
    // not to the label.
    const QPoint over_label = window->Picture1->Label1[3]->mapTo(
        window.get(), window->Picture1->Label1[3]->rect().center());
    r.input(*window, window->windowHandle(), over_label);
    EXPECT_EQ(ended, 1) << r.what;
    // The question comes before the unload, each once. A click is a press and a release, so this
    // also shows that the second half does not start another shutdown.
    EXPECT_EQ(link->calls, (std::vector<std::string>{"query_unload", "unload"})) << r.what;
    EXPECT_EQ(window->cursor_counter().count(), 1) << r.what << ": shown again twice";
    EXPECT_NE(window->cursor().shape(), Qt::BlankCursor) << r.what;
  }
}

// The pointer is moved over a label, so the moves also have to get through the panel to the window
// before the rule can see them.
TEST_F(SaverWindow, PointerMovesOverThePanelFollowTheRule) {
  window->Load();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QWindow* handle = window->windowHandle();
  const QPoint over_label =
      window->Picture1->Label2->mapTo(window.get(), window->Picture1->Label2->rect().center());

  QTest::mouseMove(handle, over_label);
  EXPECT_EQ(ended, 0) << "the first move only records";
  // Positions arrive in pixels and are recorded in twips, 15 to a pixel. X is compared as a float
  // and Y as a whole number, the types the tracker keeps them in.
  EXPECT_EQ(window->pointer().last_x(), over_label.x() * 15.0f);
  EXPECT_EQ(window->pointer().last_y(), over_label.y() * 15);
  QTest::mouseMove(handle, over_label);
  EXPECT_EQ(ended, 0) << "the same place never ends";
  // One pixel is 15 twips, more than the five that are still ignored.
  QTest::mouseMove(handle, over_label + QPoint(1, 0));
  EXPECT_EQ(ended, 1) << "one pixel away ends";
  EXPECT_EQ(window->cursor_counter().count(), 1);

  // Once ending, further input changes nothing.
  QTest::keyClick(window.get(), Qt::Key_B);
  // A second count here would mean that the shutdown had started again while the first was under
  // way.
  EXPECT_EQ(ended, 1);
}

// A signal handler may do very little, so the shutdown has to wait for the event loop. The test
// separates the two moments: the signal first, then the processing of events.
TEST_F(SaverWindow, SignalsFromOutsideUnloadOnTheGuiThread) {
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    make();
    window->unload_on_signals({SIGTERM, SIGINT, SIGHUP});
    window->Load();
    link->calls.clear();
    // raise returns only after the handler has run in this thread, so the next check really looks
    // at the state the handler left.
    ASSERT_EQ(::raise(signo), 0);
    EXPECT_EQ(ended, 0) << "nothing runs inside the signal handler";
    // The rounds are limited, so a signal that is never passed on fails the check below instead of
    // hanging the test.
    for (int i = 0; i < 100 && ended == 0; ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(ended, 1) << signo;
    EXPECT_EQ(link->calls, (std::vector<std::string>{"query_unload", "unload"})) << signo;
    EXPECT_EQ(window->cursor_counter().count(), 1) << signo;
  }
}

// Runs the snapshot program as a process of its own and checks the picture it writes at a few
// pixels.
TEST(Snapshot, WritesAPictureOfTheScreenSize) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("saver.png"));
  QProcess p;
  // Without XDG_RUNTIME_DIR, as under a bare su or a cron job: still not a word on stderr.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(VIGIL_SNAPSHOT), {out, QStringLiteral("--size"), QStringLiteral("800x600"),
                                           QStringLiteral("--after"), QStringLiteral("0")});
  ASSERT_TRUE(p.waitForFinished(30000));
  // The exit code means something only after a normal exit, so that is checked first.
  ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
  const std::string errors = p.readAllStandardError().toStdString();
  ASSERT_EQ(p.exitCode(), 0) << errors;
  EXPECT_EQ(errors, "");
  const QImage img(out);
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.size(), QSize(800, 600));
  // This corner lies outside the panel, where only the black window shows.
  EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::black));
  // The panel is centred: 800 x 600 pixels are 12000 x 9000 twips, so the panel stands at
  // 3172.5, 1432.5 twips and the banner 40, 8 pixels into it.
  const QColor banner = img.pixelColor(212 + 40 + 150, 96 + 8 + 50);
  // The point is halfway across the banner and 50 of its 60 rows down. The panel's origin, 211.5
  // and 95.5 pixels, goes up to 212 and 96. A black or grey pixel has equal channels and would
  // fail.
  EXPECT_TRUE(std::abs(banner.red() - banner.blue()) > 20 ||
              std::abs(banner.green() - banner.blue()) > 20)
      << "banner colour " << banner.name().toStdString();
  // The frame's left border is white.
  EXPECT_GT(qGray(img.pixel(212, 300)), 200);

  // A size it cannot read gives exit code 2, apart from the 1 for an output it cannot write.
  QProcess bad;
  bad.start(QStringLiteral(VIGIL_SNAPSHOT),
            {out, QStringLiteral("--size"), QStringLiteral("wide")});
  ASSERT_TRUE(bad.waitForFinished(30000));
  EXPECT_EQ(bad.exitCode(), 2);
}

// An output it cannot write is refused at once, before a window is rendered (the --after of 20
// seconds never passes), with the path and the reason, and no file is made.
TEST(Snapshot, RefusesAnUnwritableOutputBeforeRendering) {
  QTemporaryDir dir;
  const struct {
    QString out;
    std::string reason;
  } rows[] = {
      {dir.filePath(QStringLiteral("no/such/folder/saver.png")), "No such file or directory"},
      {dir.path(), "Is a directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.out.toStdString());
    // The limit of 10 seconds below is half the --after time, so finishing within it shows that
    // the program did not wait for the picture.
    QElapsedTimer took;
    took.start();
    QProcess p;
    p.start(QStringLiteral(VIGIL_SNAPSHOT),
            {row.out, QStringLiteral("--after"), QStringLiteral("20")});
    ASSERT_TRUE(p.waitForFinished(15000)) << "it rendered first";
    EXPECT_LT(took.elapsed(), 10000);
    EXPECT_EQ(p.exitCode(), 1);
    // All of stderr is compared, so any further line would fail the test as well.
    EXPECT_EQ(p.readAllStandardError().toStdString(),
              "vigil-snapshot: cannot write " + row.out.toStdString() + ": " + row.reason + "\n");
  }
  // The missing folders must not be created on the way, so even the first part of the path has to
  // be absent.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
}

}  // namespace
