#include "shell/browser_profile.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include "core/program_version.h"
#include "platform/process.h"

namespace {

constexpr const char* kSpotifyScheme = "spotify";

// Navigations to "spotify:" are opened by the system before they get here
// (openedBySystem); what still arrives (a picture or a frame's resource) ends
// without a page and without opening anything.
class RefusingSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
  }
};

}  // namespace

void registerShellSchemes() {
  QWebEngineUrlScheme spotify(kSpotifyScheme);
  spotify.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  QWebEngineUrlScheme::registerScheme(spotify);
}

QWebEngineProfile* makeShellProfile(const std::string& workingDirectory) {
  auto* profile = new QWebEngineProfile(QStringLiteral("MorvextUI"));
  const QString cache = QString::fromStdString(workingDirectory) + "/cache";
  profile->setPersistentStoragePath(cache);
  profile->setCachePath(cache);
  // Lets the interface tell that it is shown in the shell.
  profile->setHttpUserAgent(profile->httpUserAgent() + " MorvextUI/" + kProgramVersionText);
  profile->installUrlSchemeHandler(kSpotifyScheme, new RefusingSchemeHandler(profile));
  QWebEngineSettings* settings = profile->settings();
  settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
  return profile;
}

bool openedBySystem(const std::string& address) {
  if (address.compare(0, 8, "spotify:") != 0) return false;
  platform::openWithDefaultApplication(address);
  return true;
}
