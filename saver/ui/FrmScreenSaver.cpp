// The saver window's sequences (Load, tick, drift, dismissal, shutdown) and its Qt edge.
#include "FrmScreenSaver.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTime>

#include <cstdio>
#include <cstdlib>

#include "core/ClockFormat.h"
#include "core/CommandLine.h"
#include "core/PanelTable.h"
#include "core/Step.h"
#include "ui/InputGrab.h"
#include "ui/NativeWindow.h"
#include "ui/SignalBridge.h"

namespace vigil::saver {

namespace {

QRect pixel_rect(const TwipsScale& s, float left, float top, float width, float height) {
    const int l = s.to_pixels(left), t = s.to_pixels(top);
    return QRect(l, t, s.to_pixels(static_cast<double>(left) + width) - l,
                 s.to_pixels(static_cast<double>(top) + height) - t);
}

void paint_black(QWidget* w, const QColor& foreground) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, foreground);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

}  // namespace

FrmScreenSaver::FrmScreenSaver(QString command_line, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      command_line_(std::move(command_line)),
      end_program_([] {
          std::fflush(nullptr);
          std::_Exit(EXIT_SUCCESS);
      }) {
    setObjectName(QStringLiteral("FrmScreenSaver"));
    paint_black(this, Qt::white);
    QFont f(QString::fromLatin1(kWindowFontFamily));
    f.setPointSizeF(kWindowFontPoints);
    f.setWeight(QFont::Normal);
    setFont(f);
    setWindowIcon(QIcon(QStringLiteral(":/vigil/icon.png")));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);

    // The designed client area, opening centred on the screen.
    const TwipsScale s = scale();
    resize(s.to_pixels(kDesignedClientWidth), s.to_pixels(kDesignedClientHeight));
    if (QScreen* screen = this->screen()) move(screen->geometry().center() - rect().center());

    build_controls();
    mark_skip_taskbar(this);
    // Input reaches the saver whichever window has the focus.
    input_grab_ = new InputGrab(this);

    // Both timers run from the window's creation.
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    connect(Timer2, &QTimer::timeout, this, &FrmScreenSaver::Timer2_Timer);
    Timer2->start(kTimer2Interval);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, &FrmScreenSaver::Timer1_Timer);
    Timer1->start(kTimer1Interval);
}

FrmScreenSaver::~FrmScreenSaver() = default;

void FrmScreenSaver::build_controls() {
    const TwipsScale s = scale();

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    // The panel's foreground is the system's window-text colour, not the window's white.
    paint_black(Picture1, QGuiApplication::palette().color(QPalette::WindowText));
    panel_ = PanelPlace{kPicture1Place.left, kPicture1Place.top, kPicture1Place.width, kPicture1Place.height};
    Picture1->setGeometry(pixel_rect(s, panel_.left, panel_.top, panel_.width, panel_.height));
    // The panel and everything on it have no input of their own: pointer and button events
    // over them go to the window (a transparent widget hides its whole subtree from the
    // mouse).
    Picture1->setAttribute(Qt::WA_TransparentForMouseEvents);

    Frame1 = new QFrame(Picture1);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    paint_black(Frame1, Qt::white);
    Frame1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Frame1->setLineWidth(1);
    Frame1->setGeometry(pixel_rect(s, kFrame1Place.left, kFrame1Place.top, kFrame1Place.width, kFrame1Place.height));

    std::vector<LineShape*> lines;
    for (const LineDesign& design : panel_lines()) lines.push_back(new LineShape(design, Frame1));
    Line1 = lines.at(0);
    Line2 = lines.at(1);
    Line3 = lines.at(2);

    Image1 = new QLabel(Frame1);
    Image1->setObjectName(QStringLiteral("Image1"));
    const QPixmap banner(QStringLiteral(":/vigil/banner.jpg"));
    Image1->setPixmap(banner);
    Image1->setScaledContents(false);
    Image1->setGeometry(s.to_pixels(kImage1Left), s.to_pixels(kImage1Top), banner.width(), banner.height());

    for (const LabelDesign& design : panel_labels()) {
        auto* label = new TwipsLabel(design, Frame1);
        all_labels_.push_back(label);
        const QString name = QString::fromLatin1(design.name);
        if (name == QLatin1String("Label1")) Label1[design.index] = label;
        else if (name == QLatin1String("lblSysMonitorLabel")) lblSysMonitorLabel[design.index] = label;
        else if (name == QLatin1String("lblSysMonitor")) lblSysMonitor[design.index] = label;
        else if (name == QLatin1String("Label2")) Label2 = label;
        else if (name == QLatin1String("Label3")) Label3 = label;
        else if (name == QLatin1String("Label50")) Label50 = label;
        else if (name == QLatin1String("lblMHzCurr")) lblMHzCurr = label;
        else if (name == QLatin1String("Label66")) Label66 = label;
        else if (name == QLatin1String("Label25")) Label25 = label;
        else if (name == QLatin1String("Label26")) Label26 = label;
        else if (name == QLatin1String("Label27")) Label27 = label;
        else if (name == QLatin1String("Label40")) Label40 = label;
    }
    // The lines are drawn over the labels: some labels' black boxes reach across a line.
    for (LineShape* line : lines) line->raise();
}

TwipsScale FrmScreenSaver::scale() const { return TwipsScale::from_dpi(logicalDpiX()); }
float FrmScreenSaver::ScaleWidth() const { return scale().to_twips(width()); }
float FrmScreenSaver::ScaleHeight() const { return scale().to_twips(height()); }

bool FrmScreenSaver::pump() {
    QCoreApplication::processEvents();
    return !ended_;
}

void FrmScreenSaver::end_program() {
    ended_ = true;
    end_program_();
}

int FrmScreenSaver::ShowCursor(bool show) {
    const int count = cursor_.ShowCursor(show);
    if (cursor_.hidden()) setCursor(Qt::BlankCursor);
    else unsetCursor();
    return count;
}

void FrmScreenSaver::maximise() {
    QScreen* screen = this->screen();
    if (!screen) throw StepFailed("no screen");
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    // Without a window manager nobody carries out the state: cover the screen ourselves.
    if (geometry() != screen->geometry()) setGeometry(screen->geometry());
}

void FrmScreenSaver::place_panel() {
    const TwipsScale s = scale();
    Picture1->move(s.to_pixels(panel_.left), s.to_pixels(panel_.top));
}

void FrmScreenSaver::write_date_and_time() {
    // Two separate reads of the clock, the date first.
    run_step([&] { Label2->set_text(format_date(QDate::currentDate(), QLocale())); });
    run_step([&] { Label3->set_text(format_time(QTime::currentTime())); });
}

void FrmScreenSaver::Load() {
    // 1. The command-line check.
    if (is_preview_request(command_line_.toStdString())) {
        end_program();
        return;
    }
    // 2. Stats link: close the socket, set it to datagrams, bind it.
    run_step([&] { stats_link_->on_load(); });
    if (!pump()) return;
    // 4. Height, then width, from the screen's.
    run_step([&] {
        QScreen* screen = this->screen();
        if (!screen) throw StepFailed("no screen");
        resize(width(), screen->geometry().height());
        resize(screen->geometry().width(), height());
    });
    if (!pump()) return;
    run_step([&] { maximise(); });
    if (!pump()) return;
    // 8. Centre the panel on the window's size as it is now.
    run_step([&] {
        centre_panel(panel_, ScaleWidth(), ScaleHeight());
        place_panel();
    });
    write_date_and_time();
    if (!pump()) return;
    steps_.horizontal = 1000;
    steps_.vertical = 1000;
    run_step([&] { ShowCursor(false); });
    pump();
}

void FrmScreenSaver::Timer2_Timer() {
    if (ending_) return;
    run_step([&] { maximise(); });
    run_step([&] { set_window_pos_topmost(this); });
    write_date_and_time();
    if (!pump()) return;
    run_step([&] { stats_link_->on_tick(); });
}

void FrmScreenSaver::Timer1_Timer() {
    if (ending_) return;
    run_step([&] {
        drift_step(panel_, steps_, ScaleWidth(), ScaleHeight());
        place_panel();
    });
}

void FrmScreenSaver::KeyDown(int, int) { unload_window(); }
void FrmScreenSaver::MouseDown(int, int, float, float) { unload_window(); }

void FrmScreenSaver::MouseMove(int, int, float x, float y) {
    if (pointer_.move(x, y)) unload_window();
}

void FrmScreenSaver::unload_window() {
    if (ending_) return;
    ending_ = true;
    QueryUnload();
    Unload();
}

void FrmScreenSaver::unload_on_signals(std::initializer_list<int> signal_numbers) {
    auto* bridge = new SignalBridge(signal_numbers, this);
    connect(bridge, &SignalBridge::arrived, this, [this](int) { unload_window(); });
}

void FrmScreenSaver::QueryUnload() {
    run_step([&] { stats_link_->on_query_unload(); });
    run_step([&] { ShowCursor(true); });
}

void FrmScreenSaver::Unload() {
    run_step([&] { stats_link_->on_unload(); });
    run_step([&] { ShowCursor(true); });
    input_grab_->release();
    end_program();
}

QPointF FrmScreenSaver::to_twips(const QPointF& pixels) const {
    const TwipsScale s = scale();
    return QPointF(s.to_twips(pixels.x()), s.to_twips(pixels.y()));
}

bool FrmScreenSaver::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::ShortcutOverride:
            // Every key is the window's own: no shortcut may take it.
            e->accept();
            return true;
        case QEvent::KeyPress: {
            // Handled here rather than in keyPressEvent so that Tab and Backtab reach KeyDown too.
            auto* k = static_cast<QKeyEvent*>(e);
            KeyDown(k->key(), static_cast<int>(k->modifiers()));
            return true;
        }
        default:
            return QWidget::event(e);
    }
}

void FrmScreenSaver::mousePressEvent(QMouseEvent* e) {
    const QPointF t = to_twips(e->position());
    MouseDown(static_cast<int>(e->button()), static_cast<int>(e->modifiers()), static_cast<float>(t.x()),
              static_cast<float>(t.y()));
}

void FrmScreenSaver::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void FrmScreenSaver::mouseMoveEvent(QMouseEvent* e) {
    const QPointF t = to_twips(e->position());
    MouseMove(static_cast<int>(e->buttons()), static_cast<int>(e->modifiers()), static_cast<float>(t.x()),
              static_cast<float>(t.y()));
}

void FrmScreenSaver::closeEvent(QCloseEvent* e) {
    // The window manager's close: the same shutdown as any unload.
    unload_window();
    e->accept();
}

}  // namespace vigil::saver
