/*
 * Handles one browser page's events and keeps retrying the start address while Morvext does not
 * answer. A failed load reaches onLoadingChanged, which asks the page rules whether to wait, show
 * an error or show nothing; showOwnPage then puts the shell's HTML into the same page. That HTML
 * raises load events of its own, so ownPageLoading_ is set before it loads and cleared by its
 * finishing event. waitingSince_ carries the start of the wait across retries, with -1 meaning
 * that no wait is running.
 */
#include "shell/browser_page.h"

#include <QDateTime>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWebEngineLoadingInfo>
#include <QWebEngineQuotaRequest>

#include "shell/browser_profile.h"
#include "shell/page_rules.h"

namespace {

// How long the shell waits for Morvext to answer before it shows the error.
constexpr qint64 kWaitForMorvextMs = 30000;
constexpr int kRetryMs = 1000;

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

BrowserPage::BrowserPage(QWebEngineProfile* profile, const BrowserServices& services,
                         QObject* parent)
    : QWebEnginePage(profile, parent), services_(services) {
  retry_.setSingleShot(true);
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, [this] { load(retryAddress_); });
  connect(this, &QWebEnginePage::loadingChanged, this, &BrowserPage::onLoadingChanged);
  connect(this, &QWebEnginePage::renderProcessTerminated, this,
          &BrowserPage::onRenderProcessTerminated);
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          &BrowserPage::onFeaturePermission);
  // Qt 6.4 offers the signal, but its Chromium no longer asks for storage
  // quota; the rule is kept for a version that asks again.
  connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) {
    if (quotaGranted(request.requestedSize())) {
      request.accept();
    } else {
      request.reject();
    }
  });
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                           int lineNumber, const QString& sourceID) {
  if (services_.consoleLog) services_.consoleLog->append(utf8(message), utf8(sourceID), lineNumber);
}

QWebEnginePage* BrowserPage::createWindow(WebWindowType) {
  return services_.openPopup ? services_.openPopup() : nullptr;
}

// Applies to subframes as well as the main frame. When openedBySystem returns true it has already
// handed the address to the desktop, so false here keeps the browser from loading it as well.
bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (openedBySystem(utf8(url.toString(QUrl::FullyEncoded)))) return false;
  return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void BrowserPage::showOwnPage(const std::string& html, const QUrl& address) {
  ownPageLoading_ = true;
  setHtml(QString::fromStdString(html), address);
}

void BrowserPage::onLoadingChanged(const QWebEngineLoadingInfo& info) {
  const auto status = info.status();
  if (status == QWebEngineLoadingInfo::LoadStartedStatus) return;
  // Takes the end of the shell's own page, loaded or not. Without this return, the success of the
  // starting page would set waitingSince_ to -1 below, each retry would begin a new wait, and the
  // error page would not come while connections keep failing.
  if (ownPageLoading_) {
    ownPageLoading_ = false;
    return;
  }
  if (status == QWebEngineLoadingInfo::LoadSucceededStatus) {
    waitingSince_ = -1;
    return;
  }
  if (status != QWebEngineLoadingInfo::LoadFailedStatus) return;
  // An HTTP error answer is the server's own page, not a failed load.
  if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) return;

  const std::string failed = utf8(info.url().toString(QUrl::FullyEncoded));
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (morvextNotAnswering(info.errorCode(), services_.startAddress, failed)) {
    // Only the first failure sets the start, so the limit covers the whole run of retries: a
    // failure 29,999 ms later still schedules another load, one at 30,000 ms goes on to the error
    // page.
    if (waitingSince_ < 0) waitingSince_ = now;
    if (now - waitingSince_ < kWaitForMorvextMs) {
      retryAddress_ = info.url();
      showOwnPage(startingPage(), info.url());
      retry_.start();
      return;
    }
  }
  waitingSince_ = -1;
  const auto page = errorPageFor(info.errorCode(), utf8(info.errorString()), failed,
                                 utf8(url().toString(QUrl::FullyEncoded)));
  if (page) showOwnPage(*page, info.url());
}

void BrowserPage::onRenderProcessTerminated() {
  if (reloadStartAfterCrash(services_.startAddress, utf8(url().toString(QUrl::FullyEncoded)))) {
    load(QUrl(QString::fromStdString(services_.startAddress)));
  }
}

void BrowserPage::onFeaturePermission(const QUrl& origin, Feature feature) {
  setFeaturePermission(origin, feature,
                       feature == Geolocation ? PermissionGrantedByUser : PermissionDeniedByUser);
}

QWebEngineView* addBrowserView(QWidget* window, QWebEngineProfile* profile,
                               const BrowserServices& services) {
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new QWebEngineView(window);
  // The view is the page's parent, so the page is deleted with it; the services are kept by
  // reference and must outlive both.
  auto* page = new BrowserPage(profile, services, view);
  view->setPage(page);
  layout->addWidget(view);
  window->setFocusProxy(view);
  QObject::connect(page, &QWebEnginePage::titleChanged, window, &QWidget::setWindowTitle);
  return view;
}
