#pragma once
#include <QTimer>
#include <QWebEnginePage>
#include <functional>
#include <string>

#include "shell/console_log.h"

class QWebEngineLoadingInfo;
class QWebEngineView;
class QWidget;

// What every browser of the shell shares: the start address, the console
// log, and the way a page opens a popup (in a top-level window of its own).
struct BrowserServices {
  std::string startAddress;
  ConsoleLog* consoleLog = nullptr;
  std::function<QWebEnginePage*()> openPopup;
};

// One browser's page (the interface or a popup) and the handlers that do
// something: console log, popups, error pages, the wait for Morvext, crash
// recovery, permissions, and "spotify:" addresses.
class BrowserPage final : public QWebEnginePage {
 public:
  BrowserPage(QWebEngineProfile* profile, const BrowserServices& services, QObject* parent);

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int lineNumber, const QString& sourceID) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  void onLoadingChanged(const QWebEngineLoadingInfo& info);
  void onRenderProcessTerminated();
  void onFeaturePermission(const QUrl& origin, Feature feature);
  void showOwnPage(const std::string& html, const QUrl& address);

  const BrowserServices& services_;
  // Set while a page of the shell's own (error, starting) loads, whose load
  // events are not the failed address's.
  bool ownPageLoading_ = false;
  // The wait for Morvext: when it began, and the retry.
  qint64 waitingSince_ = -1;
  QTimer retry_;
  QUrl retryAddress_;
};

// Fills WINDOW with a browser view showing a new BrowserPage; the window's
// caption follows the page's title and its focus goes on to the view.
QWebEngineView* addBrowserView(QWidget* window, QWebEngineProfile* profile,
                               const BrowserServices& services);
