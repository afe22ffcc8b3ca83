/*
 * Shows the splash as a frameless widget that paints one picture made at construction, with a
 * version label as its child. Opacity applies to the whole window, while the colour key is a
 * separate mask that cuts off the magenta corners. Mouse events pass through SplashDrag, and the
 * window moves only when that returns a position. The functions at the end forward to the class
 * for callers that see only the forward declaration; a QApplication must exist before
 * createSplashWindow, as for any QWidget.
 */
#include "platform/splash_qt.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "platform/splash_drag.h"

namespace platform::detail {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
const QRgb kColourKey = qRgb(255, 0, 255);

// The splash picture: a dark panel with rounded corners on magenta, which the
// colour key turns see-through.
QImage makeSplashPicture() {
  QImage picture(kWidth, kHeight, QImage::Format_RGB32);
  picture.fill(kColourKey);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing, false);  // no blended magenta fringe
  QLinearGradient gradient(0, 0, 0, kHeight);
  gradient.setColorAt(0.0, QColor(28, 34, 48));
  gradient.setColorAt(1.0, QColor(8, 10, 16));
  QPainterPath panel;
  panel.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 28, 28);
  painter.fillPath(panel, gradient);
  // Smoothing is safe to turn on from here: text and bar lie inside the panel, so their edges
  // blend with it and not with the magenta.
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  QFont title("Verdana");
  title.setPixelSize(72);
  title.setWeight(QFont::Bold);
  painter.setFont(title);
  painter.setPen(QColor(225, 232, 245));
  painter.drawText(QRect(0, 90, kWidth, 120), Qt::AlignCenter, "Morvext");
  painter.fillRect(QRect(220, 212, 200, 3), QColor(120, 160, 200));
  return picture;
}

}  // namespace

class SplashWindow : public QWidget {
 public:
  SplashWindow() : QWidget(nullptr, Qt::FramelessWindowHint), picture_(makeSplashPicture()) {
    setFixedSize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // Adding the area's origin matters when a desktop panel takes the left or top edge. For an
      // area of 1920 x 1040 at (0, 30) the window goes to (640, 370).
      move(area.x() + area.width() / 2 - kWidth / 2, area.y() + area.height() / 2 - kHeight / 2);
    }
    label_ = new QLabel("Version", this);
    label_->setGeometry(420, 260, 200, 36);
    QFont font("Verdana");
    // A font height of 16 is a cell height; the em size is about 13 pixels.
    font.setPixelSize(13);
    font.setWeight(QFont::Weight(500));
    font.setStyleStrategy(QFont::PreferAntialias);
    label_->setFont(font);
    label_->setStyleSheet("color: rgb(120, 160, 200); background: transparent;");
    label_->hide();
    // QPixmap masks: MaskInColor makes the matching (magenta) pixels see-through.
    keyMask_ = QPixmap::fromImage(picture_).createMaskFromColor(kColourKey, Qt::MaskInColor);
  }

  void setAlpha(uint8_t alpha, bool colourKey) {
    // The mask changes only when the key is switched; keyed_ starts false because a new widget has
    // no mask.
    if (colourKey != keyed_) {
      if (colourKey) {
        setMask(keyMask_);
      } else {
        clearMask();
      }
      keyed_ = colourKey;
    }
    setWindowOpacity(alpha / 255.0);
  }

  void showVersion(const std::string& text) {
    label_->setText(QString::fromStdString(text));
    label_->show();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // Screen coordinates, since positions relative to the widget would shift as the window moves
    // under the cursor.
    const QPoint cursor = event->globalPosition().toPoint();
    drag_.press(cursor.x(), cursor.y(), x(), y());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint cursor = event->globalPosition().toPoint();
    if (const auto target = drag_.move(cursor.x(), cursor.y())) move(target->first, target->second);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) drag_.release();
  }

 private:
  QImage picture_;
  QBitmap keyMask_;
  QLabel* label_ = nullptr;
  SplashDrag drag_;
  bool keyed_ = false;
};

SplashWindow* createSplashWindow() {
  auto* window = new SplashWindow;
  // Set before show(), so the window first appears fully transparent and already masked.
  window->setAlpha(0, true);
  window->show();
  return window;
}

void setSplashWindowAlpha(SplashWindow* window, uint8_t alpha, bool colourKey) {
  window->setAlpha(alpha, colourKey);
}

void showSplashVersion(SplashWindow* window, const std::string& text) { window->showVersion(text); }

void hideSplashWindow(SplashWindow* window) { window->hide(); }

void focusSplashWindow(SplashWindow* window) {
  window->raise();
  window->activateWindow();
}

}  // namespace platform::detail
