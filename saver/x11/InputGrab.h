// InputGrab: the keyboard and pointer grab of one saver window on X11, so that input reaches
// the saver whichever window holds the focus. It takes both grabs when the window is shown,
// retrying for a few seconds while another client holds a grab (a launcher, a menu) or the
// window is not yet viewable, goes on without a grab it never got, and lets go when the
// window is hidden or closed, or on release(). Where Qt has no X11 connection it does nothing.
//
// X keeps one keyboard grab and one pointer grab per client: the program has one InputGrab,
// on its primary window. The grabs report owner events, so input meant for any other window
// of the program still reaches that window as usual; only what would go to other clients'
// windows comes to the grab window instead.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class QWidget;

namespace vigil::saver {

class InputGrab : public QObject {
  Q_OBJECT
 public:
  // How long a refused grab is retried, and how often.
  static constexpr std::chrono::milliseconds kRetryFor{5000};
  static constexpr std::chrono::milliseconds kRetryEvery{50};

  // Watches `window` (its child: it lives as long as the window).
  explicit InputGrab(QWidget* window);
  ~InputGrab() override;

  // Takes whichever grab is not held yet, retrying as above. Called when the window is shown.
  void start();
  // Lets go of both grabs and stops retrying.
  void release();

  bool keyboard_held() const { return keyboard_held_; }
  bool pointer_held() const { return pointer_held_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void try_grabs();

  QWidget* window_;
  QTimer retry_;
  int tries_left_ = 0;
  bool keyboard_held_ = false;
  bool pointer_held_ = false;
};

}  // namespace vigil::saver
