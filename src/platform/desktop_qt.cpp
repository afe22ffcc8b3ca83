// The desktop shell on Qt Widgets: splash, tray icon with its menu, and the
// diagnostic panel. Every toolkit call runs on the GUI thread; calls from
// other threads are queued there in order.
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWidget>

#include <memory>
#include <mutex>

#include "platform/desktop_mode.h"
#include "platform/main_loop.h"
#include "platform/splash_qt.h"

namespace platform::detail {
namespace {

bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

void onGui(std::function<void()> work) {
  if (onGuiThread()) {
    work();
  } else {
    postToMainLoop(std::move(work));
  }
}

QIcon makeTrayIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(40, 70, 120));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(1, 1, 30, 30);
  QFont font("Verdana");
  font.setPixelSize(20);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(235, 240, 250));
  painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, "M");
  return QIcon(pixmap);
}

// The panel: one read-only multi-line text; a click anywhere on it reports.
class PanelWindow : public QWidget {
 public:
  explicit PanelWindow(std::function<void()> onClicked)
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool), onClicked_(std::move(onClicked)) {
    resize(466, 284);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setGeometry(10, 11, 446, 262);
    text_->viewport()->installEventFilter(this);
  }
  void setText(const QString& text) {
    if (text_->toPlainText() != text) text_->setPlainText(text);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) clicked();
    return QWidget::eventFilter(watched, event);
  }
  void mouseReleaseEvent(QMouseEvent*) override { clicked(); }

 private:
  void clicked() {
    if (onClicked_) onClicked_();
  }
  std::function<void()> onClicked_;
  QPlainTextEdit* text_ = nullptr;
};

class QtShell final : public DesktopShell {
 public:
  void createSplash() override {
    onGui([this] {
      if (!splash_) splash_ = createSplashWindow();
    });
  }
  void setSplashAlpha(uint8_t alpha, bool colourKey) override {
    onGui([this, alpha, colourKey] {
      if (splash_) setSplashWindowAlpha(splash_, alpha, colourKey);
    });
  }
  void showVersionLabel(const std::string& text) override {
    onGui([this, text] {
      if (splash_) showSplashVersion(splash_, text);
    });
  }
  void hideSplash() override {
    onGui([this] {
      if (splash_) hideSplashWindow(splash_);
    });
  }
  void focusSplash() override {
    onGui([this] {
      if (splash_) focusSplashWindow(splash_);
    });
  }

  void addTrayIcon(const std::string& tip, std::function<void(int command)> onCommand) override {
    onGui([this, tip, onCommand = std::move(onCommand)] {
      if (tray_) return;
      tray_ = std::make_unique<QSystemTrayIcon>(makeTrayIcon());
      tray_->setToolTip(QString::fromStdString(tip));
      menu_ = std::make_unique<QMenu>();
      const std::pair<const char*, int> items[] = {
          {"Quit Morvext", kTrayQuit}, {"Reload Settings", kTrayReloadSettings}, {"Cancel", kTrayCancel}};
      for (const auto& [label, command] : items) {
        QAction* action = menu_->addAction(label);
        QObject::connect(action, &QAction::triggered, [onCommand, command = command] {
          if (onCommand) onCommand(command);
        });
      }
      tray_->setContextMenu(menu_.get());
      tray_->show();
    });
  }
  bool trayAvailable() override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void removeTrayIcon() override {
    onGui([this] {
      // The quit path runs inside the menu's own click handler: delete the
      // menu and icon once that handler has returned.
      if (tray_) tray_->hide();
      if (tray_) tray_.release()->deleteLater();
      if (menu_) menu_.release()->deleteLater();
    });
  }

  void createPanel(std::function<void()> onClicked) override {
    onGui([this, onClicked = std::move(onClicked)] {
      if (panel_) return;
      panel_ = std::make_unique<PanelWindow>(onClicked);
      panel_->move(-20000, -300);
    });
  }
  void showPanel(bool shown) override {
    onGui([this, shown] {
      if (panel_) panel_->setVisible(shown);
    });
  }
  void movePanel(int x, int y) override {
    onGui([this, x, y] {
      if (panel_) panel_->move(x, y);
    });
  }
  void setPanelText(const std::string& text) override {
    // Status lines come from media threads: keep only the newest text and
    // queue at most one update, so no caller waits for the GUI thread.
    bool queue = false;
    {
      std::lock_guard lock(textMutex_);
      pendingText_ = text;
      queue = !textQueued_;
      textQueued_ = true;
    }
    if (!queue) return;
    onGui([this] {
      std::string newest;
      {
        std::lock_guard lock(textMutex_);
        newest = std::move(pendingText_);
        textQueued_ = false;
      }
      if (panel_) panel_->setText(QString::fromStdString(newest));
    });
  }

  // The "fetching content" box: no caption, one line of text, in front.
  void showFetchDialog(const std::string& text) override {
    onGui([this, text] {
      if (!fetchBox_) {
        fetchBox_ = std::make_unique<QLabel>(QString::fromStdString(text), nullptr,
                                             Qt::FramelessWindowHint | Qt::Dialog | Qt::WindowStaysOnTopHint);
        fetchBox_->setAlignment(Qt::AlignCenter);
        fetchBox_->setWordWrap(true);
        fetchBox_->setMargin(24);
        fetchBox_->resize(386, 146);
      }
      fetchBox_->show();
      fetchBox_->raise();
      fetchBox_->activateWindow();
    });
  }
  void closeFetchDialog() override {
    onGui([this] { fetchBox_.reset(); });
  }

  void refreshDesktop() override {
    // The window system repaints what our windows uncovered; hand it the
    // pending hide requests now.
    onGui([] { QCoreApplication::processEvents(); });
  }

 private:
  SplashWindow* splash_ = nullptr;  // lives as long as the process
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<PanelWindow> panel_;
  std::unique_ptr<QLabel> fetchBox_;
  std::mutex textMutex_;
  std::string pendingText_;
  bool textQueued_ = false;
};

}  // namespace

DesktopShell& qtShell() {
  // Never destroyed: its widgets must not outlive the application object.
  static QtShell* shell = new QtShell;
  return *shell;
}

}  // namespace platform::detail
