#pragma once
#include <functional>

// The diagnostic panel's slide in and out: advanced once per start-up tick,
// it places the panel at y = (1 - p^3) * -300 with p its progress.
class DiagnosticPanel {
 public:
  struct View {
    std::function<void(bool shown)> show;
    std::function<void(int x, int y)> move;
  };
  explicit DiagnosticPanel(View view) : view_(std::move(view)) {}

  void advance();            // one tick
  void startSlideIn();       // command 2028
  void requestSlideOut();    // a click on the panel
  bool shown() const { return shown_; }
  float progress() const { return progress_; }

  static int yFor(float progress);

 private:
  View view_;
  float progress_ = 0.0f;
  bool shown_ = false;
  bool slidingIn_ = false;
  bool slideOutRequested_ = false;
  bool hideOnce_ = true;
};
