#include "browser/chromium_arguments.h"

std::vector<std::string> chromiumArguments(const std::string& profileFolder,
                                           const std::string& firstPage, int width, int height,
                                           bool runningAsRoot) {
  std::vector<std::string> args = {
      "--app=" + firstPage,
      "--user-data-dir=" + profileFolder,
      "--remote-debugging-pipe",
      // Hides the bar that warns about unsupported flags in --app windows.
      "--test-type",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-crash-reporter",
      "--disable-quic",
      "--disable-gpu",
      "--password-store=basic",
      "--noerrdialogs",
      "--disable-session-crashed-bubble",
      // One page, so one renderer for it and its frames (no site
      // isolation, no spare renderer, no page kept for going back), and the
      // GPU, sound, network and tracing services in the browser process:
      // each process of its own held tens of MiB (bench/
      // offscreen_browser_bench prints them by kind).
      "--disable-features=Translate,MediaRouter,DialMediaRouteProvider,AudioServiceOutOfProcess,"
      "SpareRendererForSitePerProcess,BackForwardCache,IsolateOrigins,site-per-process",
      "--enable-features=NetworkServiceInProcess2,TracingServiceInProcess",
      "--disable-site-isolation-trials",
      "--renderer-process-limit=1",
      "--in-process-gpu",
      // A TV has no one to press play.
      "--autoplay-policy=no-user-gesture-required",
      // Nothing on this display is ever seen, so nothing may count as hidden.
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
      "--force-device-scale-factor=1",
      "--window-position=0,0",
      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
  };
  // Chromium's sandbox refuses to run as root. Without the sandbox the
  // zygote, which exists for it, only costs two processes.
  if (runningAsRoot) {
    args.push_back("--no-sandbox");
    args.push_back("--no-zygote");
  }
  return args;
}
