// The covers of the other screens and how they follow the screens that come and go.
#include "ScreenCovers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "vigil/saver/core/Step.h"
#include "vigil/saver/ui/BlackLook.h"
#include "vigil/saver/x11/NativeWindow.h"

namespace vigil::saver {

namespace {

bool screen_exists(const QScreen* screen) {
  if (!screen) return false;
  const QList<QScreen*> screens = QGuiApplication::screens();
  return std::find(screens.begin(), screens.end(), screen) != screens.end();
}

}  // namespace

ScreenCovers::ScreenCovers(QWidget* main, std::function<void(QWidget*)> on_new_cover)
    : QObject(main), main_(main), on_new_cover_(std::move(on_new_cover)) {
  // A screen that goes has already left the list when screenRemoved arrives, and Qt has moved
  // the windows on it to the primary screen, where its cover must not stay a moment longer.
  connect(qGuiApp, &QGuiApplication::screenAdded, this, &ScreenCovers::sync);
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenCovers::sync);
}

ScreenCovers::~ScreenCovers() = default;

void ScreenCovers::sync() {
  const QScreen* own = main_->screen();
  // Gone: covers of screens that are no more, or that the main window now stands on.
  covers_.erase(
      std::remove_if(covers_.begin(), covers_.end(),
                     [&](const Cover& c) { return !screen_exists(c.screen) || c.screen == own; }),
      covers_.end());
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen == own) continue;
    if (std::any_of(covers_.begin(), covers_.end(),
                    [&](const Cover& c) { return c.screen == screen; }))
      continue;
    auto window = std::make_unique<QWidget>(
        nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("ScreenCover"));
    paint_black(window.get(), Qt::white);
    window->setMouseTracking(true);
    window->setFocusPolicy(Qt::StrongFocus);
    // The screen first: on a screen of another X server screen the native window is made
    // anew, and the taskbar mark goes on the window that stays.
    window->setScreen(screen);
    window->setGeometry(screen->geometry());
    mark_skip_taskbar(window.get());
    on_new_cover_(window.get());
    QWidget* shown = window.get();
    covers_.push_back(Cover{screen, std::move(window)});
    if (main_->isVisible()) {
      run_step([&] { maximise(shown); });
      run_step([&] { set_window_pos_topmost(shown); });
    }
  }
}

void ScreenCovers::show_all() {
  for (const Cover& c : covers_) {
    if (c.window->isVisible()) continue;
    run_step([&] { maximise(c.window.get()); });
    run_step([&] { set_window_pos_topmost(c.window.get()); });
  }
}

std::vector<QWidget*> ScreenCovers::windows() const {
  std::vector<QWidget*> out;
  for (const Cover& c : covers_) out.push_back(c.window.get());
  return out;
}

QScreen* ScreenCovers::screen_of(const QWidget* cover) const {
  for (const Cover& c : covers_) {
    if (c.window.get() == cover) return c.screen;
  }
  return nullptr;
}

void ScreenCovers::maximise(QWidget* cover) const {
  QScreen* screen = screen_of(cover);
  if (!screen_exists(screen)) throw StepFailed("the cover's screen is gone");
  if (cover->screen() != screen) cover->setScreen(screen);
  cover->setWindowState((cover->windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
  // Without a window manager nobody carries out the state: cover the screen ourselves.
  if (cover->geometry() != screen->geometry()) cover->setGeometry(screen->geometry());
}

}  // namespace vigil::saver
