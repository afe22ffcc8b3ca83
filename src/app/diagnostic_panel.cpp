/*
 * Animates the panel in steps of 0.1 per advance call; the request methods only set flags that the
 * next call acts on.
 */
#include "app/diagnostic_panel.h"

int DiagnosticPanel::yFor(float progress) {
  const float cube = progress * progress * progress;
  // At progress 0.5 the cube is 0.125, giving -262.5, cut to -262.
  return static_cast<int>((1.0f - cube) * -300.0f + cube * 0.0f);
}

void DiagnosticPanel::advance() {
  if (hideOnce_) {
    hideOnce_ = false;
    view_.show(false);
  }
  if (shown_ && slideOutRequested_) {
    progress_ -= 0.1f;
    if (progress_ <= 0.0f) {
      progress_ = 0.0f;
      view_.move(0, -300);
      view_.show(false);
      shown_ = slidingIn_ = slideOutRequested_ = false;
    } else {
      view_.move(0, yFor(progress_));
    }
  } else if (slidingIn_) {
    view_.show(true);
    progress_ += 0.1f;
    if (progress_ >= 1.0f) {
      progress_ = 1.0f;
      view_.move(0, 0);
      slidingIn_ = false;
      shown_ = true;
    } else {
      view_.move(0, yFor(progress_));
    }
  }
}

void DiagnosticPanel::startSlideIn() {
  // Past this check, a click left from before is cleared, so the panel stays open.
  if (shown_) return;
  slidingIn_ = true;
  slideOutRequested_ = false;
}

void DiagnosticPanel::requestSlideOut() { slideOutRequested_ = true; }
