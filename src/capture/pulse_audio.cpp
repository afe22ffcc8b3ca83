/*
 * Talks to the sound server through libpulse's threaded main loop and makes its asynchronous
 * requests look like plain calls: a method locks the loop, sends a request and waits in finish
 * until a callback on the loop's thread has filled a Call. Recorders and diversions use a
 * connection's loop and context, so the connection must outlive them. Recorded chunks go from
 * onReadable through take, which cuts them into timed blocks of equal size for the caller's
 * callback. A diversion moves streams from one sink to another while it exists, and moves streams
 * back at its end.
 */
#include "capture/pulse_audio.h"

#include <pulse/pulseaudio.h>
#include <signal.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"

namespace capture {

struct PulseConnection::State {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
};

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(5);
// Block timestamps run on with the samples and follow the server's timing
// smoothly: each reading moves a filtered error, which is worked off by
// stretching or shrinking the time of the samples by at most kMaxSlew; a
// filtered error beyond kResyncMs (a gap in the recording) sets them anew.
constexpr double kResyncMs = 20.0;
constexpr double kErrorWeight = 0.05;
constexpr double kMaxSlew = 0.02;

// Holds the loop's lock for a scope. Not for use in callbacks: they run on the loop's thread,
// which must not take the lock itself.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Wakes connect while it waits for the context. It stays set afterwards, so a lost connection also
// wakes a waiting finish.
void signalLoop(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// Waits (the loop locked) until the operation is done.
void finish(pa_threaded_mainloop* loop, pa_operation* operation) {
  // No operation means the request could not be sent; the caller's result then keeps its initial
  // value, which reads as failure.
  if (!operation) return;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
  pa_operation_unref(operation);
}

// The answer to one request, filled on the loop's thread. It can live on the caller's stack
// because finish returns only after the operation has ended. The initial values stand for failure
// or nothing found.
struct Call {
  pa_threaded_mainloop* loop = nullptr;
  bool success = false;
  uint32_t index = PA_INVALID_INDEX;
  std::optional<SinkInfo> sink;
  std::string defaultSinkName;
  std::vector<std::pair<uint32_t, std::string>> modules;  // index, argument
};

void onSuccess(pa_context*, int success, void* userdata) {
  auto* call = static_cast<Call*>(userdata);
  call->success = success != 0;
  pa_threaded_mainloop_signal(call->loop, 0);
}

void onIndex(pa_context*, uint32_t index, void* userdata) {
  auto* call = static_cast<Call*>(userdata);
  call->index = index;
  pa_threaded_mainloop_signal(call->loop, 0);
}

// Called with eol 0 for a sink found, then with a nonzero eol and no info at the end of the list
// or on an error.
void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* call = static_cast<Call*>(userdata);
  if (eol == 0 && info) {
    SinkInfo sink;
    sink.name = info->name ? info->name : "";
    sink.monitorSource = info->monitor_source_name ? info->monitor_source_name : "";
    sink.rate = static_cast<int>(info->sample_spec.rate);
    sink.muted = info->mute != 0;
    sink.index = info->index;
    sink.ownerModule = info->owner_module;
    call->sink = sink;
  }
  if (eol != 0) pa_threaded_mainloop_signal(call->loop, 0);
}

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  auto* call = static_cast<Call*>(userdata);
  if (info && info->default_sink_name) call->defaultSinkName = info->default_sink_name;
  pa_threaded_mainloop_signal(call->loop, 0);
}

void onModuleInfo(pa_context*, const pa_module_info* info, int eol, void* userdata) {
  auto* call = static_cast<Call*>(userdata);
  if (eol == 0 && info && info->name && std::strcmp(info->name, "module-null-sink") == 0) {
    call->modules.emplace_back(info->index, info->argument ? info->argument : "");
  }
  if (eol != 0) pa_threaded_mainloop_signal(call->loop, 0);
}

// Signal 0 only tests whether the process exists; EPERM means it does but may not be signalled.
// Zero and negative numbers are ruled out first because kill takes them as groups of processes.
bool processRuns(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

PulseConnection::PulseConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<PulseConnection> PulseConnection::connect(const std::string& clientName,
                                                          std::string* error) {
  auto state = std::make_unique<State>();
  state->loop = pa_threaded_mainloop_new();
  if (!state->loop) {
    if (error) *error = "no sound server loop";
    return nullptr;
  }
  state->context = pa_context_new(pa_threaded_mainloop_get_api(state->loop), clientName.c_str());
  // Wrapped this early so that the destructor cleans up after each failure below.
  auto connection = std::unique_ptr<PulseConnection>(new PulseConnection(std::move(state)));
  State& s = *connection->state_;
  if (!s.context) {
    if (error) *error = "no sound server context";
    return nullptr;
  }
  pa_context_set_state_callback(s.context, signalLoop, s.loop);
  if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(s.loop) < 0) {
    if (error) *error = "no sound server";
    return nullptr;
  }
  const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
  // Declared after connection, so a failed return releases the lock before the destructor stops
  // the loop, which must not happen with the lock held.
  LoopLock lock(s.loop);
  for (;;) {
    const pa_context_state_t now = pa_context_get_state(s.context);
    if (now == PA_CONTEXT_READY) return connection;
    if (!PA_CONTEXT_IS_GOOD(now) || std::chrono::steady_clock::now() > deadline) {
      if (error) *error = "no sound server";
      pa_context_set_state_callback(s.context, nullptr, nullptr);
      return nullptr;
    }
    pa_threaded_mainloop_wait(s.loop);
  }
}

PulseConnection::~PulseConnection() {
  if (!state_) return;
  // Once the thread has stopped no callback can run, so the context is taken down without the
  // lock. The loop is freed last because the context uses its API.
  if (state_->loop) pa_threaded_mainloop_stop(state_->loop);
  if (state_->context) {
    pa_context_set_state_callback(state_->context, nullptr, nullptr);
    pa_context_disconnect(state_->context);
    pa_context_unref(state_->context);
  }
  if (state_->loop) pa_threaded_mainloop_free(state_->loop);
}

std::optional<uint32_t> PulseConnection::loadNullSink(const std::string& sinkName, int rate,
                                                      const std::string& description,
                                                      const std::string& format) {
  // The server splits this text at spaces and the values go in unquoted, so none of them may
  // contain one.
  const std::string argument = "sink_name=" + sinkName + " rate=" + std::to_string(rate) +
                               " channels=2 format=" + format +
                               " sink_properties=device.description=" + description;
  State& s = *state_;
  Call call;
  call.loop = s.loop;
  LoopLock lock(s.loop);
  finish(s.loop, pa_context_load_module(s.context, "module-null-sink", argument.c_str(), onIndex,
                                        &call));
  if (call.index == PA_INVALID_INDEX) return std::nullopt;
  return call.index;
}

bool PulseConnection::unloadModule(uint32_t index) {
  State& s = *state_;
  Call call;
  call.loop = s.loop;
  LoopLock lock(s.loop);
  finish(s.loop, pa_context_unload_module(s.context, index, onSuccess, &call));
  return call.success;
}

// Expects sink names made of PREFIX and a process number, and unloads those whose process is gone.
// With prefix "p_", the argument "sink_name=p_4242 rate=48000" gives 4242.
void PulseConnection::unloadOrphanedNullSinks(const std::string& prefix) {
  State& s = *state_;
  Call call;
  call.loop = s.loop;
  {
    LoopLock lock(s.loop);
    finish(s.loop, pa_context_get_module_info_list(s.context, onModuleInfo, &call));
  }
  const std::string key = "sink_name=" + prefix;
  for (const auto& [index, argument] : call.modules) {
    const std::size_t at = argument.find(key);
    if (at == std::string::npos) continue;
    // Without digits after the prefix this is 0, which counts as not running, so that sink is
    // unloaded too.
    const long pid = std::strtol(argument.c_str() + at + key.size(), nullptr, 10);
    if (!processRuns(pid)) unloadModule(index);
  }
}

std::optional<SinkInfo> PulseConnection::sink(const std::string& name) {
  State& s = *state_;
  Call call;
  call.loop = s.loop;
  LoopLock lock(s.loop);
  finish(s.loop, pa_context_get_sink_info_by_name(s.context, name.c_str(), onSinkInfo, &call));
  return call.sink;
}

std::optional<SinkInfo> PulseConnection::defaultSink() {
  State& s = *state_;
  Call call;
  call.loop = s.loop;
  {
    // The scope ends the lock before sink takes it again: a wait under a lock held twice would not
    // let the loop run.
    LoopLock lock(s.loop);
    finish(s.loop, pa_context_get_server_info(s.context, onServerInfo, &call));
  }
  if (call.defaultSinkName.empty()) return std::nullopt;
  return sink(call.defaultSinkName);
}

bool PulseConnection::setSinkMute(const std::string& name, bool mute) {
  State& s = *state_;
  Call call;
  call.loop = s.loop;
  LoopLock lock(s.loop);
  finish(s.loop,
         pa_context_set_sink_mute_by_name(s.context, name.c_str(), mute ? 1 : 0, onSuccess, &call));
  return call.success;
}

struct MonitorRecorder::State {
  PulseConnection::State* connection = nullptr;
  pa_stream* stream = nullptr;
  int rate = 0;
  int blockFrames = 0;
  std::size_t frameBytes = 4;  // two samples of 16 bits, or of 32 for floats
  // The caller's callback, for either sample format.
  std::function<void(const void* frames, int frameCount, double firstFrameMs)> deliver;
  std::vector<uint8_t> block;  // blockFrames frames being filled
  int filled = 0;              // frames in block
  bool timed = false;
  double nextFrameMs = 0;  // clockMs() time of the next frame to arrive
  double error = 0;        // filtered: where the server's timing puts it, minus nextFrameMs

  // FIRSTMS: when the server's timing says the first of these frames played.
  void take(const uint8_t* frames, int count, double firstMs) {
    if (!timed) {
      nextFrameMs = firstMs;
      error = 0;
      timed = true;
    }
    // Example at 48000 Hz with no error so far: a reading 10 ms late makes the error 0.5 ms. A
    // chunk of 480 frames may shift by 0.2 ms, so nextFrameMs gains 0.2 ms and 0.3 ms stays for
    // later chunks.
    error += kErrorWeight * (firstMs - nextFrameMs - error);
    // From zero error, one reading has to be more than 400 ms off to get here, since only 5% of it
    // counts.
    if (std::fabs(error) > kResyncMs) {
      nextFrameMs += error;
      error = 0;
    } else {
      const double limit = kMaxSlew * 1000.0 * count / rate;
      const double step = std::clamp(error, -limit, limit);
      nextFrameMs += step;
      error -= step;
    }
    // A chunk may end inside a block or span several. With blocks of 480 and 300 frames waiting,
    // 400 new ones complete a block with 180 and leave 220 for the next.
    while (count > 0) {
      const int room = blockFrames - filled;
      const int now = count < room ? count : room;
      std::memcpy(block.data() + frameBytes * filled, frames, static_cast<std::size_t>(now) * frameBytes);
      filled += now;
      frames += frameBytes * now;
      count -= now;
      nextFrameMs += 1000.0 * now / rate;
      if (filled == blockFrames) {
        // nextFrameMs now stands just after the block's last frame, so the start is one block
        // length earlier: 10 ms for 480 frames at 48000 Hz.
        const double blockStartMs = nextFrameMs - 1000.0 * blockFrames / rate;
        // Runs on the loop's thread, so the callback must not make waiting calls on the
        // connection. It must copy what it keeps, because block is refilled.
        deliver(block.data(), blockFrames, blockStartMs);
        filled = 0;
      }
    }
  }
};

namespace {

void onReadable(pa_stream* stream, std::size_t, void* userdata) {
  auto* state = static_cast<MonitorRecorder::State*>(userdata);
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // The unread data (this chunk first) reaches back this far. A monitor
    // gets what its sink renders ahead of playing it, so its latency is
    // often negative: the chunk plays a little after now.
    pa_usec_t latency = 0;
    int negative = 0;
    const double nowMs = preciseClockMs();
    double latencyMs = 0;
    // Fails while no timing has come from the server; the chunk is then dated now. A latency of
    // -5000 microseconds read at 1000 ms dates it 1005 ms.
    if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
      latencyMs = (negative ? -1.0 : 1.0) * static_cast<double>(latency) / 1000.0;
    }
    const int frames = static_cast<int>(bytes / state->frameBytes);
    if (data) {
      state->take(static_cast<const uint8_t*>(data), frames, nowMs - latencyMs);
    } else {
      // A hole in the recording: silence of its length (zero bytes are
      // silence in both sample formats).
      std::vector<uint8_t> silence(static_cast<std::size_t>(frames) * state->frameBytes, 0);
      // Holes go through take as well, so that blocks stay continuous and the time runs on by
      // their length.
      state->take(silence.data(), frames, nowMs - latencyMs);
    }
    // Takes this chunk, or hole, out of the unread data, so the next latency reading fits the next
    // chunk.
    pa_stream_drop(stream);
  }
}

void onStreamState(pa_stream*, void* userdata) {
  auto* state = static_cast<MonitorRecorder::State*>(userdata);
  pa_threaded_mainloop_signal(state->connection->loop, 0);
}

}  // namespace

MonitorRecorder::MonitorRecorder(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<MonitorRecorder> MonitorRecorder::start(PulseConnection& connection,
                                                        const std::string& source, int rate,
                                                        int blockFrames, BlockCallback callback,
                                                        std::string* error) {
  auto state = std::make_unique<State>();
  // open chooses the sample format by this size, so it has to match the cast below: 4 for 16-bit
  // stereo, 8 for float stereo.
  state->frameBytes = 4;
  state->deliver = [callback = std::move(callback)](const void* frames, int count, double firstMs) {
    callback(static_cast<const int16_t*>(frames), count, firstMs);
  };
  return open(connection, source, rate, blockFrames, std::move(state), error);
}

std::unique_ptr<MonitorRecorder> MonitorRecorder::startFloat(PulseConnection& connection,
                                                             const std::string& source, int rate,
                                                             int blockFrames,
                                                             FloatBlockCallback callback,
                                                             std::string* error) {
  auto state = std::make_unique<State>();
  state->frameBytes = 8;
  state->deliver = [callback = std::move(callback)](const void* frames, int count, double firstMs) {
    callback(static_cast<const float*>(frames), count, firstMs);
  };
  return open(connection, source, rate, blockFrames, std::move(state), error);
}

std::unique_ptr<MonitorRecorder> MonitorRecorder::open(PulseConnection& connection,
                                                       const std::string& source, int rate,
                                                       int blockFrames,
                                                       std::unique_ptr<State> state,
                                                       std::string* error) {
  state->connection = &connection.state();
  state->rate = rate;
  state->blockFrames = blockFrames;
  // Sized before the stream exists, since the first chunk can arrive while open still waits.
  state->block.assign(static_cast<std::size_t>(blockFrames) * state->frameBytes, 0);
  pa_threaded_mainloop* loop = state->connection->loop;
  const pa_sample_spec spec{state->frameBytes == 8 ? PA_SAMPLE_FLOAT32LE : PA_SAMPLE_S16LE,
                            static_cast<uint32_t>(rate), 2};
  LoopLock lock(loop);
  state->stream = pa_stream_new(state->connection->context, "capture", &spec, nullptr);
  if (!state->stream) {
    if (error) *error = "cannot make a recording stream";
    return nullptr;
  }
  // The State keeps its address when the unique_ptr moves into the recorder, so the callbacks can
  // hold on to it.
  pa_stream_set_state_callback(state->stream, onStreamState, state.get());
  pa_stream_set_read_callback(state->stream, onReadable, state.get());
  // Small fragments: the sound reaches the receiver within about 10 ms.
  pa_buffer_attr attributes;
  // Each field becomes the largest 32-bit value, which asks the server for its default; only
  // fragsize is then set.
  std::memset(&attributes, 0xff, sizeof attributes);
  attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10000, &spec));
  // Lets fragsize steer the source's latency too, and keeps the timing refreshed and interpolated
  // in between, which onReadable needs for its latency.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                    PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_record(state->stream, source.c_str(), &attributes, flags) < 0) {
    if (error) *error = "cannot record " + source;
    pa_stream_unref(state->stream);
    state->stream = nullptr;
    return nullptr;
  }
  for (;;) {
    const pa_stream_state_t now = pa_stream_get_state(state->stream);
    if (now == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(now)) {
      if (error) *error = "cannot record " + source;
      pa_stream_set_state_callback(state->stream, nullptr, nullptr);
      pa_stream_set_read_callback(state->stream, nullptr, nullptr);
      pa_stream_unref(state->stream);
      state->stream = nullptr;
      return nullptr;
    }
    pa_threaded_mainloop_wait(loop);
  }
  return std::unique_ptr<MonitorRecorder>(new MonitorRecorder(std::move(state)));
}

MonitorRecorder::~MonitorRecorder() {
  if (!state_ || !state_->stream) return;
  // Keeps the callbacks from running while they are cleared; afterwards none can reach the state,
  // which is freed once the lock is released.
  LoopLock lock(state_->connection->loop);
  pa_stream_set_state_callback(state_->stream, nullptr, nullptr);
  pa_stream_set_read_callback(state_->stream, nullptr, nullptr);
  pa_stream_disconnect(state_->stream);
  pa_stream_unref(state_->stream);
}

// closing and moved are atomic because the caller's thread uses them without the loop's lock while
// callbacks read or change them.
struct SinkDiversion::State {
  PulseConnection* connection = nullptr;
  std::string from;
  std::string to;
  uint32_t fromIndex = PA_INVALID_INDEX;
  std::atomic<bool> closing{false};
  std::atomic<int> moved{0};
};

namespace {

struct InputList {
  pa_threaded_mainloop* loop = nullptr;
  uint32_t sink = PA_INVALID_INDEX;
  std::vector<uint32_t> inputs;  // the streams playing on sink
};

void onInputOfSink(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
  auto* list = static_cast<InputList*>(userdata);
  if (eol == 0 && info && info->sink == list->sink) list->inputs.push_back(info->index);
  if (eol != 0) pa_threaded_mainloop_signal(list->loop, 0);
}

// Runs on the sound server's thread: a stream that just started on the
// diverted sink goes to the other one.
void onNewInputInfo(pa_context* context, const pa_sink_input_info* info, int eol, void* userdata) {
  auto* state = static_cast<SinkDiversion::State*>(userdata);
  // Checked again because the answer comes later than the event: the diversion may be closing by
  // now, or the stream may play elsewhere or be gone.
  if (eol != 0 || !info || state->closing || info->sink != state->fromIndex) return;
  // Sent without a callback, because waiting on the loop's own thread would block the answer.
  // Dropping the reference does not cancel the move.
  pa_operation* move =
      pa_context_move_sink_input_by_name(context, info->index, state->to.c_str(), nullptr, nullptr);
  if (move) pa_operation_unref(move);
  ++state->moved;
}

void onSinkInputEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                      void* userdata) {
  auto* state = static_cast<SinkDiversion::State*>(userdata);
  // The type packs what changed and how into separate bits, so each part is masked before
  // comparing. Changed and removed streams are ignored.
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
      (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW || state->closing) {
    return;
  }
  pa_operation* query = pa_context_get_sink_input_info(context, index, onNewInputInfo, state);
  if (query) pa_operation_unref(query);
}

// Moves every stream of sink FROMINDEX to the sink named TO (the loop locked).
int moveInputs(pa_threaded_mainloop* loop, pa_context* context, uint32_t fromIndex,
               const std::string& to) {
  InputList list;
  list.loop = loop;
  list.sink = fromIndex;
  finish(loop, pa_context_get_sink_input_info_list(context, onInputOfSink, &list));
  int moved = 0;
  // The list is complete before the first move, so moving cannot disturb it. A stream that ended
  // meanwhile fails and is not counted.
  for (const uint32_t input : list.inputs) {
    Call call;
    call.loop = loop;
    finish(loop, pa_context_move_sink_input_by_name(context, input, to.c_str(), onSuccess, &call));
    if (call.success) ++moved;
  }
  return moved;
}

}  // namespace

SinkDiversion::SinkDiversion(std::unique_ptr<State> state) : state_(std::move(state)) {}

// A context has one subscribe callback, so a connection can serve one diversion at a time.
std::unique_ptr<SinkDiversion> SinkDiversion::start(PulseConnection& connection,
                                                    const std::string& from,
                                                    const std::string& to, std::string* error) {
  const auto fromSink = connection.sink(from);
  if (!fromSink || !connection.sink(to)) {
    if (error) *error = "no sink " + (fromSink ? to : from);
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->connection = &connection;
  state->from = from;
  state->to = to;
  state->fromIndex = fromSink->index;
  pa_threaded_mainloop* loop = connection.state().loop;
  pa_context* context = connection.state().context;
  LoopLock lock(loop);
  // Watching first, then moving what plays already: no stream slips between.
  pa_context_set_subscribe_callback(context, onSinkInputEvent, state.get());
  Call call;
  call.loop = loop;
  finish(loop, pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, onSuccess, &call));
  // Without the subscription new streams would go unseen, so the diversion is given up. The
  // callback is cleared because the state is freed on return.
  if (!call.success) {
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    if (error) *error = "cannot watch the sound server's streams";
    return nullptr;
  }
  // Added, not assigned: the watch may have counted new streams while moveInputs waited.
  state->moved += moveInputs(loop, context, state->fromIndex, to);
  return std::unique_ptr<SinkDiversion>(new SinkDiversion(std::move(state)));
}

SinkDiversion::~SinkDiversion() {
  State& s = *state_;
  // Set before the lock is taken, so queries answered from now on start no new move.
  s.closing = true;
  pa_threaded_mainloop* loop = s.connection->state().loop;
  pa_context* context = s.connection->state().context;
  {
    LoopLock lock(loop);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    // Answered after every query the watch started, so none is left that
    // could still move a stream.
    Call call;
    call.loop = loop;
    finish(loop, pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_NULL, onSuccess, &call));
  }
  // Asked anew, since either sink may have gone since start; then nothing is moved back. The lock
  // above has ended because sink takes its own.
  const auto toSink = s.connection->sink(s.to);
  if (!toSink || !s.connection->sink(s.from)) return;
  LoopLock lock(loop);
  // Goes by sink, not by what was diverted: whatever plays on the other sink now is moved,
  // including streams started there directly.
  moveInputs(loop, context, toSink->index, s.from);
}

int SinkDiversion::movedCount() const { return state_->moved; }

}  // namespace capture
