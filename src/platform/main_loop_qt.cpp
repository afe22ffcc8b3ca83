// The main loop on a desktop: Qt's event loop, watching the same work and
// signal descriptors as the headless loop, with a 16 ms QTimer.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/main_loop_internal.h"

namespace platform::detail {

int runQtLoop(const MainLoopHandlers& handlers) {
  int code = 0;
  if (quitRequested(&code)) return code;

  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(16);
  QObject::connect(&timer, &QTimer::timeout, [&handlers] {
    if (handlers.onTimer) handlers.onTimer();
  });

  auto applyRequests = [&timer] {
    int quitCode = 0;
    if (quitRequested(&quitCode)) {
      QCoreApplication::exit(quitCode);
      return;
    }
    if (timerWanted() && !timer.isActive()) timer.start();
    if (!timerWanted() && timer.isActive()) timer.stop();
  };

  QSocketNotifier posted(postedWorkFd(), QSocketNotifier::Read);
  QObject::connect(&posted, &QSocketNotifier::activated, [&applyRequests] {
    runPostedWork();
    applyRequests();
  });
  QSocketNotifier sent(sentWorkFd(), QSocketNotifier::Read);
  QObject::connect(&sent, &QSocketNotifier::activated, [] { runSentWork(); });
  QSocketNotifier signalNotifier(signalFd(), QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&handlers, &applyRequests] {
    dispatchSignals(handlers);
    applyRequests();
  });

  applyRequests();
  // Work queued before the loop started.
  QTimer::singleShot(0, [&applyRequests] {
    runSentWork();
    runPostedWork();
    applyRequests();
  });
  code = QApplication::exec();
  int requested = 0;
  if (quitRequested(&requested)) code = requested;
  return code;
}

}  // namespace platform::detail
