// ScreenCovers: the black windows over every screen but the saver window's own. It keeps one
// borderless, top-most, black window per other QScreen, each covering its screen, and follows
// the screens while the saver runs: a screen that comes gets a window, one that goes loses its
// window. It owns the covers, not the saver window. A cover paints black and nothing more:
// its pointer shape and its input are the saver window's, which is told of each new cover.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QScreen;
class QWidget;

namespace vigil::saver {

class ScreenCovers : public QObject {
 public:
  // `main` is the saver window: its screen gets no cover, and new covers show when it is
  // visible. `on_new_cover` runs for every cover made, before it is first shown. The first
  // covers are made by the first sync().
  ScreenCovers(QWidget* main, std::function<void(QWidget*)> on_new_cover);
  ~ScreenCovers() override;

  // Makes the covers match the screens: one for each screen but the main window's.
  void sync();
  // Shows every cover (without activating it).
  void show_all();
  // The covers, in the order of the screens.
  std::vector<QWidget*> windows() const;
  // The screen a cover was made for.
  QScreen* screen_of(const QWidget* cover) const;

  // Full-screen state and the screen's geometry on a cover; StepFailed if its screen is gone.
  void maximise(QWidget* cover) const;

 private:
  struct Cover {
    QPointer<QScreen> screen;
    std::unique_ptr<QWidget> window;
  };

  QWidget* main_;
  std::function<void(QWidget*)> on_new_cover_;
  std::vector<Cover> covers_;
};

}  // namespace vigil::saver
