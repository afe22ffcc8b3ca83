/*
 * Asks the PulseAudio server for the sample rate of its default sink through a chain of callbacks:
 * a ready context requests the server info, that reply names the sink, and the sink's info carries
 * the rate. The callbacks share one Query on the stack of defaultSoundOutputRate and run on its
 * thread, so they need no lock. A step that cannot go on sets done, which ends the loop with rate
 * still empty.
 */
#include "platform/sound_device.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <string>

namespace platform {
namespace {

// Asks the sound server in a few round trips on a private main loop; gives up
// after a second so a missing or stuck server never delays start-up long.
struct Query {
  pa_context* context = nullptr;
  bool done = false;
  std::string defaultSink;
  std::optional<int> rate;
};

// Called once with the sink and again with eol set to close the list, or with a negative eol on
// error, so done waits for that last call.
void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* query = static_cast<Query*>(data);
  if (eol != 0 || info == nullptr) {
    query->done = true;
    return;
  }
  query->rate = static_cast<int>(info->sample_spec.rate);
}

void onServerInfo(pa_context* context, const pa_server_info* info, void* data) {
  auto* query = static_cast<Query*>(data);
  if (info == nullptr || info->default_sink_name == nullptr) {
    query->done = true;
    return;
  }
  query->defaultSink = info->default_sink_name;
  pa_operation* operation =
      pa_context_get_sink_info_by_name(context, query->defaultSink.c_str(), onSinkInfo, query);
  // This drops only our reference; the request goes on and its callback still comes.
  if (operation) {
    pa_operation_unref(operation);
  } else {
    query->done = true;
  }
}

void onContextState(pa_context* context, void* data) {
  auto* query = static_cast<Query*>(data);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      pa_operation* operation = pa_context_get_server_info(context, onServerInfo, query);
      if (operation) {
        pa_operation_unref(operation);
      } else {
        query->done = true;
      }
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      query->done = true;
      break;
    default:
      break;
  }
}

}  // namespace

std::optional<int> defaultSoundOutputRate() {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return std::nullopt;
  Query query;
  query.context = pa_context_new(pa_mainloop_get_api(loop), "Morvext");
  if (query.context) {
    pa_context_set_state_callback(query.context, onContextState, &query);
    // NOAUTOSPAWN keeps the question from starting a sound server.
    if (pa_context_connect(query.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (!query.done && std::chrono::steady_clock::now() < deadline) {
        // The timeout is in microseconds, so the deadline is looked at about every 10 ms even when
        // nothing arrives.
        if (pa_mainloop_prepare(loop, 10000) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
          break;
      }
      // Disconnecting can call onContextState once more, so query must still exist here.
      pa_context_disconnect(query.context);
    }
    pa_context_unref(query.context);
  }
  pa_mainloop_free(loop);
  return query.rate;
}

}  // namespace platform
