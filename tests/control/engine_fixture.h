#pragma once
// An engine and its switcher built for one test, over the stand-ins: real
// outputs, muxers and rings, a short test-card pre-roll, the TV start
// timeout of TIMEOUTS seconds.
#include <functional>

#include "control/engine.h"
#include "control/switcher.h"
#include "core/settings.h"
#include "media/media_sources.h"
#include "platform/clock.h"
#include "stand_ins.h"
#include "stream/stream_config.h"

namespace engine_test {

inline bool eventually(const std::function<bool()>& condition) {
  const int64_t deadline = clockMs() + 10000;
  while (!condition() && clockMs() < deadline) sleepMs(2);
  return condition();
}

struct EngineFixture {
  explicit EngineFixture(int timeoutS = 10) {
    stand_in::reset();
    engine.attachTvs(&tvs);
    StreamConfig config;
    config.prerollPictures = 4;
    setStreamConfig(config);
    Settings settings;
    settings.tvStartTimeoutS = timeoutS;
    setSettings(settings);
  }
  ~EngineFixture() {
    engine.shutdown();
    engine.attachTvs(nullptr);
    setSettings(Settings{});
  }

  // Each request comes after the short wait window the previous switch
  // opened (a channel start stops the web-capture controller, which opens
  // one).
  CommandResult play(int output, const std::string& tv, const std::string& type,
                     const std::string& location, const std::string& params, bool force) {
    media.capture().closeWaitWindow();
    return switcher.play(output, tv, type, location, params, force);
  }
  // The intro is set and runs on player INDEX (0: output 1's, 1: output 2's).
  bool introPlaying(int index = 0) {
    const stand_in::PlayerState player = stand_in::player(index);
    return player.path == kIntroClipPath && player.running;
  }
  // The TV of OUTPUT reads: the intro starts on the wait's thread.
  void tvReadsAndIntroStarts(int output) {
    engine.realRead(output);
    eventually([&] {
      return introPlaying(output == 2 ? 1 : 0) && !engine.output(output).tvStart().waiting();
    });
  }

  stand_in::Failures failures;
  stand_in::Tvs tvs;
  MediaSources media{failures};
  Engine engine{failures};
  Switcher switcher{engine, media};
};

}  // namespace engine_test
