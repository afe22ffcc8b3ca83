// DLNA against real renderers. Runs only inside the network namespace that
// run_in_namespace.sh creates, so nothing reaches the machine's own networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include "control/engine.h"
#include "core/failure_observer.h"
#include "core/host_identity.h"
#include "core/log.h"
#include "core/output_reasons.h"
#include "core/settings.h"
#include "dlna/dlna.h"
#include "dlna/live_stream_handler.h"
#include "stream/live_streams.h"
#include "dlna/renderer_list.h"
#include "dlna/renderer_transport.h"
#include "namespace_support.h"
#include "stream/live_stream_ring.h"
#include "stream/muxer_output.h"
#include "stream/stream_config.h"
#include "stream/stream_test_support.h"
#include "stream/video_encoder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace ns_support;

constexpr const char* kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";

// The test's own live rings, one per output number (0 unused, as in the
// engine), for the whole test program.
constexpr int kLiveRingCount = 3;
LiveStreamRing& liveStreamRing(int output) {
  static const auto rings = [] {
    std::array<std::unique_ptr<LiveStreamRing>, kLiveRingCount> made;
    for (auto& ring : made) ring = std::make_unique<LiveStreamRing>();
    return made;
  }();
  return *rings[static_cast<std::size_t>(std::clamp(output, 0, kLiveRingCount - 1))];
}
constexpr const char* kContentDirectory = "urn:schemas-upnp-org:service:ContentDirectory:1";
constexpr const char* kRendererUuid = "5a0e3c1e-0000-4000-8000-00000000a001";
constexpr const char* kLateRendererUuid = "5a0e3c1e-0000-4000-8000-00000000a002";
constexpr int kRendererPort = 49494;
constexpr int kLateRendererPort = 49500;

// The rings of outputs 1 and 2, and a listener for the TVs' real reads.
class TestLiveStreams final : public LiveStreams {
 public:
  LiveStreamRing* ring(int output) override {
    return output == 1 || output == 2 ? &liveStreamRing(output) : nullptr;
  }
  void readerJoined(int) override {}
  void readerLeft(int) override {}
  void realRead(int output) override {
    std::lock_guard lock(mutex_);
    if (listener_) listener_(output);
  }
  void readWasAProbe(int) override { ++probes; }
  std::atomic<int> probes{0};
  void onRealRead(std::function<void(int)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }

 private:
  std::mutex mutex_;
  std::function<void(int)> listener_;
};

TestLiveStreams liveStreams;
Dlna* dlna = nullptr;

int listedIndex(const std::string& uuid) {
  for (const ListedRenderer& renderer : dlna->listedRenderers()) {
    if (renderer.id == uuid) return renderer.slot;
  }
  return -1;
}

std::string listedName(const std::string& uuid) {
  for (const ListedRenderer& renderer : dlna->listedRenderers()) {
    if (renderer.id == uuid) return renderer.name;
  }
  return "";
}

// A file that cannot be opened reads as an empty string, which callers test for or show in a
// failure message.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Finds the first element whose start tag is exactly the name, without attributes or prefix, and
// returns the raw text inside. An absent element gives an empty string, so a comparison with an
// expected value fails plainly.
std::string element(const std::string& xml, const std::string& name) {
  const auto start = xml.find("<" + name + ">");
  if (start == std::string::npos) return "";
  // The 2 stands for the angle brackets around the name.
  const auto from = start + name.size() + 2;
  return xml.substr(from, xml.find("</" + name + ">", from) - from);
}

// Undoes one level of escaping. The ampersand comes last in the table: done first, it would turn
// "&amp;lt;" into "&lt;" and then into "<", which is one level too many.
std::string xmlUnescaped(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    // Goes on behind the character just put in, so "&amp;amp;" becomes "&amp;" and is not
    // unescaped again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, std::strlen(from), to);
    }
  }
  return text;
}

// Asks the renderer itself, past the code under test, so the answer is independent evidence of
// what it is doing. A failed call gives an empty body.
std::string rendererAnswer(int port, const char* action) {
  return soapCall(port, "/upnp/control/rendertransport1", kAvTransport, action,
                  "<InstanceID>0</InstanceID>")
      .body;
}

// The watched transport of UUID; an empty state when it is not watched.
RendererTransport transportOf(const std::string& uuid) {
  for (const RendererTransport& transport : dlna->rendererTransports()) {
    if (transport.uuid == uuid) return transport;
  }
  return {};
}

// Packet N of a feed: a sync byte, N, and whether a key frame starts there.
std::vector<uint8_t> feedPackets(int64_t first, int64_t count, bool keyFrameFirst) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(count) * 188, 0xAB);
  for (int64_t n = 0; n < count; ++n) {
    uint8_t* packet = bytes.data() + n * 188;
    const int64_t number = first + n;
    packet[0] = 0x47;
    std::memcpy(packet + 1, &number, sizeof number);
    packet[9] = keyFrameFirst && n == 0 ? 1 : 0;
  }
  return bytes;
}

struct FeedPacket {
  int64_t number;
  bool keyFrame;
};
FeedPacket feedPacketAt(const std::string& body, std::size_t at) {
  FeedPacket packet{-1, false};
  if (body.size() < at + 188 || static_cast<uint8_t>(body[at]) != 0x47) return packet;
  std::memcpy(&packet.number, body.data() + at + 1, sizeof packet.number);
  packet.keyFrame = body[at + 9] == 1;
  return packet;
}

// Appends COUNT packets to OUTPUT's ring; with KEYFRAME the first begins one.
void writeFeed(int output, int64_t first, int64_t count, bool keyFrame) {
  LiveStreamRing& ring = liveStreamRing(output);
  const int64_t at = ring.written;
  const auto bytes = feedPackets(first, count, keyFrame);
  liveRingWrite(ring, bytes.data(), static_cast<int32_t>(bytes.size()));
  if (keyFrame) liveRingMarkKeyFrame(ring, at);
}

// Stands in for an output's muxer: about 1.9 MB/s of numbered packets, a
// key frame every 200 packets and at once when a reader asks for one.
class LiveFeed {
 public:
  LiveFeed(int output, int64_t firstNumber) : output_(output), next_(firstNumber) {
    thread_ = std::thread([this] {
      int64_t sinceKeyFrame = 0;
      while (!stop_.load()) {
        const bool key = liveRingTakeKeyFrameRequest(liveStreamRing(output_)) || sinceKeyFrame >= 200;
        if (key) sinceKeyFrame = 0;
        writeFeed(output_, next_, 20, key);
        next_ += 20;
        sinceKeyFrame += 20;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~LiveFeed() {
    stop_.store(true);
    thread_.join();
  }

 private:
  int output_;
  int64_t next_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Bytes of a recognisable pattern, for files served from the directory.
std::vector<uint8_t> pattern(std::size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // Multiplying by 7 alone repeats every 256 bytes; the shifted term moves the values on by one
  // every 512. With seed 3, bytes 0 and 256 are 3 but byte 512 is 4, so data shifted by one such
  // block is noticed.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
  return bytes;
}

// A renderer that is nothing but its description: served from its own
// HTTP port in the namespace and announced by one SSDP alive message, with
// an AVTransport whose addresses point wherever the test says.
class DescribedRenderer {
 public:
  DescribedRenderer(const std::string& uuid, const std::string& avTransportBase)
      : uuid_(uuid), avTransportBase_(avTransportBase) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, kAddress, &address.sin_addr);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    server_ = std::thread([this] { serve(); });
  }
  ~DescribedRenderer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    server_.join();
    close(listener_);
    for (const int client : heldClients_) close(client);
  }

  std::string base() const { return "http://" + std::string(kAddress) + ":" + std::to_string(port_); }

  void announce() const {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    in_addr source{};
    inet_pton(AF_INET, kAddress, &source);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &source, sizeof source);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    const std::string notify =
        "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
        "LOCATION: " + base() + "/description.xml\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
        "SERVER: Linux/6 UPnP/1.0 test/1\r\nUSN: uuid:" + uuid_ + "::upnp:rootdevice\r\n\r\n";
    sendto(fd, notify.data(), notify.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
    close(fd);
  }

  int descriptionsServed() const { return served_.load(); }

  // How it answers SOAP calls from now on: a body of BYTES, announced by its
  // length or sent in chunks without one.
  void answerSoapWith(std::size_t bytes, bool chunked) {
    answerBytes_ = bytes;
    chunked_ = chunked;
    answerSent_ = 0;
  }
  std::size_t answerBytesSent() const { return answerSent_.load(); }
  // Answers AVTransport actions as a renderer does from now on: each with
  // its empty response, or, for an action in FAULTS, a SOAP fault with the
  // UPnP error code given.
  // Takes every SOAP call from now on and never answers it.
  void neverAnswer() { neverAnswers_ = true; }
  // The last SetAVTransportURI it was sent, whole.
  std::string lastAddressRequest() {
    std::lock_guard lock(faultMutex_);
    return lastAddressRequest_;
  }
  void answerActions(std::map<std::string, int> faults) {
    std::lock_guard lock(faultMutex_);
    faults_ = std::move(faults);
    answersActions_ = true;
  }
  int soapCalls() const { return soapCalls_.load(); }

 private:
  std::string description() const {
    const auto service = [](const std::string& name, const std::string& base) {
      return "<service><serviceType>urn:schemas-upnp-org:service:" + name +
             ":1</serviceType><serviceId>urn:upnp-org:serviceId:" + name + "</serviceId><SCPDURL>" +
             base + "/" + name + ".xml</SCPDURL><controlURL>" + base + "/" + name +
             "/control</controlURL><eventSubURL>" + base + "/" + name +
             "/event</eventSubURL></service>";
    };
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion>"
           "<major>1</major><minor>0</minor></specVersion><device><deviceType>"
           "urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><friendlyName>Described "
           + uuid_.substr(uuid_.size() - 4) + "</friendlyName><manufacturer>Test</manufacturer>"
           "<modelName>described</modelName><UDN>uuid:" + uuid_ + "</UDN><serviceList>" +
           service("AVTransport", avTransportBase_) + service("ConnectionManager", "") +
           service("RenderingControl", "") + "</serviceList></device></root>";
  }

  void serve() {
    while (!stop_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      char request[4096];
      const ssize_t got = recv(client, request, sizeof request, 0);
      if (got > 0 && std::string(request, static_cast<std::size_t>(got)).find("GET /description.xml") == 0) {
        const std::string body = description();
        sendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        ++served_;
      } else if (got > 0 && std::string(request, 5) == "POST " && neverAnswers_) {
        ++soapCalls_;
        heldClients_.push_back(client);  // open and silent until the renderer goes
        continue;
      } else if (got > 0 && std::string(request, 5) == "POST " && answersActions_) {
        ++soapCalls_;
        answerAction(client, std::string(request, static_cast<std::size_t>(got)));
      } else if (got > 0 && std::string(request, 5) == "POST " && answerBytes_ > 0) {
        ++soapCalls_;
        answerSoap(client);
      } else {
        sendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      }
      close(client);
    }
  }

  // Reads the rest of the request (so that the close sends no reset before
  // the answer is read), then answers the action its SOAPAction names.
  void answerAction(int client, std::string request) {
    const std::size_t headEnd = request.find("\r\n\r\n");
    const std::size_t lengthAt = request.find("Content-Length: ");
    if (headEnd != std::string::npos && lengthAt != std::string::npos) {
      const std::size_t length = std::stoul(request.substr(lengthAt + 16));
      char more[4096];
      while (request.size() < headEnd + 4 + length) {
        const ssize_t n = recv(client, more, sizeof more, 0);
        if (n <= 0) break;
        request.append(more, static_cast<std::size_t>(n));
      }
    }
    const std::size_t hash = request.find("AVTransport:1#");
    const std::size_t nameEnd = request.find('"', hash);
    const std::string action =
        hash == std::string::npos ? "" : request.substr(hash + 14, nameEnd - hash - 14);
    int fault = 0;
    {
      std::lock_guard lock(faultMutex_);
      if (action == "SetAVTransportURI") lastAddressRequest_ = request;
      if (const auto it = faults_.find(action); it != faults_.end()) fault = it->second;
    }
    const std::string envelope =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
    const std::string body =
        fault == 0
            ? envelope + "<u:" + action + "Response xmlns:u=\"" + kAvTransport + "\"/></s:Body></s:Envelope>"
            : envelope + "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
                         "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
                  std::to_string(fault) +
                  "</errorCode><errorDescription>Refused</errorDescription></UPnPError></detail>"
                  "</s:Fault></s:Body></s:Envelope>";
    sendAll(client, std::string(fault == 0 ? "HTTP/1.1 200 OK" : "HTTP/1.1 500 Internal Server Error") +
                        "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }

  void answerSoap(int client) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
    head += chunked_ ? "Transfer-Encoding: chunked\r\n\r\n"
                     : "Content-Length: " + std::to_string(answerBytes_) + "\r\n\r\n";
    if (send(client, head.data(), head.size(), MSG_NOSIGNAL) <= 0) return;
    const std::string block(64 * 1024, 'x');
    const std::string chunk = "10000\r\n" + block + "\r\n";  // 64 KiB in hex
    std::size_t sent = 0;
    while (sent < answerBytes_) {
      const std::string& piece = chunked_ ? chunk : block;
      std::size_t offset = 0;
      while (offset < piece.size()) {
        const ssize_t n = send(client, piece.data() + offset, piece.size() - offset, MSG_NOSIGNAL);
        if (n <= 0) {
          answerSent_ = sent;
          return;
        }
        offset += static_cast<std::size_t>(n);
      }
      sent += block.size();
    }
    answerSent_ = sent;
  }

  std::string uuid_;
  std::string avTransportBase_;
  std::atomic<std::size_t> answerBytes_{0};
  std::atomic<bool> chunked_{false};
  std::atomic<std::size_t> answerSent_{0};
  std::atomic<int> soapCalls_{0};
  std::atomic<bool> answersActions_{false};
  std::atomic<bool> neverAnswers_{false};
  std::vector<int> heldClients_;  // the server thread's
  std::mutex faultMutex_;
  std::map<std::string, int> faults_;
  std::string lastAddressRequest_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::thread server_;
};

class DlnaNamespaceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!inTestNamespace()) return;
    dir_ = new test_support::TempDir;
    previousDir_ = fs::current_path();
    fs::current_path(dir_->path());
    setenv("XDG_DATA_HOME", (dir_->str() + "/data").c_str(), 1);
    fs::create_directories(dir_->str() + "/TestServerDirectory/Films");
    std::ofstream("TestServerDirectory/Films/holiday.mp4") << "not really a film";
    std::ofstream("TestServerDirectory/song.mp3") << "la";
    // Entry 1 matches the renderer's model name: the managed template.
    std::ofstream("DLNAconfig.txt")
        << "Default\ndefault\nhttp-get:*:video/mpeg:*\nplain\n\n"
        << "Test renderer\ngmediarender\nhttp-get:*:video/mpeg:DLNA.ORG_OP=01\nmanaged04\n\n"
        << "//END\n";
    openLog();

    Settings settings;
    settings.dlnaInterface = "v0";
    settings.headless = true;
    setSettings(settings);
    setHostIdentity("test-machine", {10, 77, 0, 1});

    makeClip();
    renderer_ = startRenderer("Living Room (Test)", kRendererUuid, kRendererPort, "frames");
    dlna = new Dlna(liveStreams, logOnlyFailureObserver());
    ready_ = dlna->start("Oskavel Morvext Media Center", "").ok;
  }

  static void TearDownTestSuite() {
    if (!dir_) return;
    delete dlna;  // stops it
    dlna = nullptr;
    endProcess(renderer_);
    endProcess(lateRenderer_);
    closeLog();
    fs::current_path(previousDir_);
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    // Started any other way it must not pass for checked (nor multicast on
    // the machine's own network: the suite's set-up started nothing then).
    if (!inTestNamespace()) FAIL() << "run it through tests/run_in_namespace.sh";
    // A fatal failure here keeps the test body from running, so the tests can take a running
    // server and renderer for granted.
    ASSERT_TRUE(ready_);
    ASSERT_GT(renderer_, 0);
  }

  // Starts a renderer without screen or sound: pictures become numbered JPEG files, two for each
  // second of video, and the audio goes to a sink that discards it at playing speed. The caller
  // owns the returned pid, which is -1 if the program could not be started.
  static pid_t startRenderer(const std::string& name, const std::string& uuid, int port,
                             const std::string& frames) {
    // The picture sink needs this directory to exist when the first frame arrives.
    fs::create_directories(dir_->str() + "/" + frames);
    const std::string pipe = "videoconvert ! videorate ! video/x-raw,framerate=2/1 ! jpegenc ! "
                             "multifilesink location=" + dir_->str() + "/" + frames + "/f%04d.jpg";
    return spawnProcess({"gmediarender", "-I", "v0", "-p", std::to_string(port), "-f", name, "-u",
                         uuid, "--gstout-videopipe", pipe, "--gstout-audiopipe",
                         "audioconvert ! fakesink sync=true", "--logfile",
                         dir_->str() + "/" + uuid + ".log"},
                        dir_->str() + "/" + uuid + ".out");
  }

  // Ten seconds of a red picture with a tone, as H.264 and AC-3 in MPEG-TS;
  // the second TV's clip is blue.
  static std::string makeClip(const std::string& colour) {
    const std::string clip = dir_->str() + "/" + colour + ".ts";
    pid_t ffmpeg = spawnProcess(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=" + colour + ":s=320x240:r=25:d=10",
         "-f", "lavfi", "-i", "sine=f=440:d=10", "-c:v", "libx264", "-preset", "ultrafast", "-g",
         "25", "-pix_fmt", "yuv420p", "-c:a", "ac3", "-f", "mpegts", clip},
        dir_->str() + "/ffmpeg.out");
    int status = 0;
    waitpid(ffmpeg, &status, 0);
    return readFile(clip);
  }
  static void makeClip() { clip_ = makeClip("red"); }

  // The colour of picture NUMBER a renderer wrote into FRAMES, as one RGB
  // pixel (empty when there is none).
  static std::string framePixel(const std::string& frames, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%04d.jpg", number);
    const std::string pixelFile = dir_->str() + "/pixel.rgb";
    fs::remove(pixelFile);
    pid_t ffmpeg = spawnProcess({"ffmpeg", "-v", "error", "-y", "-i", frames + name, "-vf",
                                 "scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", pixelFile},
                                dir_->str() + "/pixel.out");
    waitpid(ffmpeg, nullptr, 0);
    return readFile(pixelFile);
  }

  static void resetRing(int output) { liveRingReset(liveStreamRing(output)); }

  // Every response still open ends with its stream, so that it takes
  // nothing from the next test.
  static bool endStaleStreams() {
    for (int output = 0; output < kLiveRingCount; ++output) liveRingEnd(liveStreamRing(output));
    const bool ended = waitUntil([] { return dlna->liveStreamConnectionCount() == 0; }, 10);
    for (int output = 0; output < kLiveRingCount; ++output) resetRing(output);
    return ended;
  }

  // The ring takes a 32-bit length, so a single write has to stay below 2 GiB.
  static void writeRing(int output, const std::vector<uint8_t>& bytes) {
    liveRingWrite(liveStreamRing(output), bytes.data(), static_cast<int32_t>(bytes.size()));
  }

  // The renderer tests hand it a whole clip written before it connects: it
  // reads it from the start, as with the TV start order of play_after_intro.
  static void playWholeClips(bool whole) {
    Settings settings = currentSettings();
    settings.playAfterIntro = whole;
    setSettings(settings);
  }

  static std::string streamRequest(const std::string& extra, const char* method = "GET",
                                   const char* path = "/1/MorvextLiveStream.mp4") {
    return std::string(method) + " " + path + " HTTP/1.1\r\nHost: " + kAddress + "\r\n" + extra +
           "\r\n";
  }

  // Also tells whether set-up ran: it is null when the suite was started outside the namespace.
  static inline test_support::TempDir* dir_ = nullptr;
  static inline fs::path previousDir_;
  // Static, so that the suite's tear-down can end the processes even after a failed test; -1 means
  // none.
  static inline pid_t renderer_ = -1;
  static inline pid_t lateRenderer_ = -1;
  static inline bool ready_ = false;
  // The encoded clip, held in memory so that several tests can write it to a ring.
  static inline std::string clip_;
};

TEST_F(DlnaNamespaceTest, DiscoversRendererListedWithNameCutAtBracket) {
  ASSERT_TRUE(waitUntil([] { return listedIndex(kRendererUuid) >= 0; }, 15));
  const int slot = listedIndex(kRendererUuid);
  EXPECT_EQ(listedName(kRendererUuid), "Living Room ");
  EXPECT_EQ(dlna->rendererIdAt(slot), kRendererUuid);
  EXPECT_EQ(listedIndex(dlna->serverUuid()), -1);
  EXPECT_FALSE(dlna->serverUuid().empty());
}

TEST_F(DlnaNamespaceTest, UnknownRendererIsRefused) {
  EXPECT_FALSE(dlna->play(1, "no-such-renderer").ok);
  EXPECT_FALSE(dlna->stop("no-such-renderer").ok);
  EXPECT_FALSE(dlna->play(1, std::string(kRendererUuid).substr(1)).ok);
}

TEST_F(DlnaNamespaceTest, StreamAnswersWithLengthRangeAndDlnaHeaders) {
  const int port = dlna->serverPort();
  endStaleStreams();
  LiveFeed feed(2, 0);

  const HttpReply plain = httpRequest(port, streamRequest(""), 100000);
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.header("content-length"), "9999999999");
  EXPECT_EQ(plain.header("content-type"), "video/mpeg");
  EXPECT_EQ(plain.header("transfermode.dlna.org"), "Streaming");
  EXPECT_EQ(plain.header("contentfeatures.dlna.org"), "");
  EXPECT_FALSE(plain.header("date").empty());
  ASSERT_GE(plain.body.size(), 100000u);
  EXPECT_TRUE(feedPacketAt(plain.body, 0).keyFrame);

  // Any other name in the output's folder is the same stream; a range gets
  // 206 over the same length.
  const HttpReply ranged = httpRequest(
      port, streamRequest("Range: bytes=0-\r\ngetcontentFeatures.dlna.org: 1\r\n", "GET", "/1/y"),
      1000);
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.header("content-range"), "bytes 0-9999999998/9999999999");
  EXPECT_EQ(ranged.header("contentfeatures.dlna.org"),
            "DLNA.ORG_PN=MPEG_PS_PAL;DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
            "DLNA.ORG_FLAGS=01500000000000000000000000000000");
  ASSERT_GE(ranged.body.size(), 1000u);

  const HttpReply playstation = httpRequest(
      port, streamRequest("getcontentFeatures.dlna.org: 1\r\nX-AV-Client-Info: av=5.0; "
                          "cn=\"Sony Computer Entertainment Inc.\"; mn=\"PLAYSTATION 3\"\r\n"),
      0);
  EXPECT_EQ(playstation.header("contentfeatures.dlna.org"), "DLNA.ORG_OP=01");

  const HttpReply seek = httpRequest(port, streamRequest("TimeSeekRange.dlna.org: npt=10-\r\n"), 0);
  EXPECT_EQ(seek.status, 406);

  const HttpReply head = httpRequest(port, streamRequest("", "HEAD"), 0, 1000);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "9999999999");
  EXPECT_TRUE(head.body.empty());

  const HttpReply post =
      httpRequest(port, streamRequest("Content-Length: 0\r\nConnection: close\r\n", "POST"), 1 << 20);
  EXPECT_NE(post.status / 100, 2);
  EXPECT_NE(post.header("content-type"), "video/mpeg");

  // The device description is the stack's own, not the stream.
  const HttpReply description = httpRequest(
      port, "GET /" + dlna->serverUuid() + ".xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      1 << 20);
  EXPECT_EQ(description.status, 200);
  EXPECT_NE(description.body.find("Oskavel Morvext Media Center"), std::string::npos);
  }

// Ranges are answered without wrapping: one past the announced length is
// refused, the normal live cases stay as they were.
TEST_F(DlnaNamespaceTest, RangesPastTheLengthAreRefusedAndNothingWraps) {
  const int port = dlna->serverPort();
  endStaleStreams();
  const HttpReply past = httpRequest(port, streamRequest("Range: bytes=99999999999-\r\n"), 0, 1000);
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("content-range"), "bytes */9999999999");
  EXPECT_EQ(past.header("content-length"), "0");
  const HttpReply suffix =
      httpRequest(port, streamRequest("Range: bytes=-99999999999999999999\r\n", "HEAD"), 0, 1000);
  EXPECT_EQ(suffix.status, 206);
  EXPECT_EQ(suffix.header("content-range"), "bytes 0-9999999998/9999999999");
  EXPECT_EQ(suffix.header("content-length"), "9999999999");
  const HttpReply tail = httpRequest(port, streamRequest("Range: bytes=9999999000-\r\n", "HEAD"), 0, 1000);
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.header("content-range"), "bytes 9999999000-9999999998/9999999999");
  EXPECT_EQ(tail.header("content-length"), "999");
  endStaleStreams();
  }

// A client that asks for the stream while nothing plays and then goes away
// must leave nothing behind: no descriptor, no response.
TEST_F(DlnaNamespaceTest, AbandonedStreamRequestsReleaseEverything) {
  const int port = dlna->serverPort();
  endStaleStreams();
  resetRing(2);
  const auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openDescriptors();
  constexpr int kRequests = 300;
  for (int i = 0; i < kRequests; ++i) {
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /0/MorvextLiveStream.mp4 HTTP/1.1\r\nHost: " + std::string(kAddress) + "\r\n\r\n");
    if (i % 2 == 0) readReply(fd, 0, 1000);  // half of them wait for the headers first
    close(fd);
  }
  EXPECT_TRUE(waitUntil([] { return dlna->liveStreamConnectionCount() == 0; }, 10))
      << dlna->liveStreamConnectionCount() << " responses still open";
  EXPECT_TRUE(waitUntil([&] { return openDescriptors() <= before + 5; }, 10))
      << openDescriptors() - before << " descriptors more than before";
  // The server still answers.
  const HttpReply description = httpRequest(
      port, "GET /" + dlna->serverUuid() + ".xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      1 << 20);
  EXPECT_EQ(description.status, 200);
  }

// A renderer sends every event on a connection of its own and closes it
// after the answer; so do many TVs with their SOAP calls. The server must
// not keep its end of any of them.
TEST_F(DlnaNamespaceTest, KeptAliveRequestsClosedByTheClientReleaseTheirDescriptors) {
  const int port = dlna->serverPort();
  const std::string host = "Host: " + std::string(kAddress) + ":" + std::to_string(port) + "\r\n";
  const std::string browse =
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<s:Body><u:GetSystemUpdateID xmlns:u=\"" + std::string(kContentDirectory) +
      "\"></u:GetSystemUpdateID></s:Body></s:Envelope>";
  const std::string requests[] = {
      "GET /" + dlna->serverUuid() + ".xml HTTP/1.1\r\n" + host + "\r\n",
      "POST /ContentDirectory/control HTTP/1.1\r\n" + host +
          "Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \"" + kContentDirectory +
          "#GetSystemUpdateID\"\r\nContent-Length: " + std::to_string(browse.size()) +
          "\r\n\r\n" + browse,
      "NOTIFY /nowhere HTTP/1.1\r\n" + host +
          "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: uuid:none\r\nSEQ: 1\r\n"
          "Content-Length: 0\r\n\r\n",
  };
  const auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request.substr(0, request.find('\r')));
    const auto before = openDescriptors();
    for (int i = 0; i < 40; ++i) {
      const int fd = connectTo(port);
      ASSERT_GE(fd, 0);
      sendAll(fd, request);
      const HttpReply reply = readReply(fd, 0, 2000);
      EXPECT_GT(reply.status, 0);
      close(fd);
    }
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() <= before + 3; }, 5))
        << openDescriptors() - before << " descriptors more than before";
  }
}

// Every open response takes the rest of its stream, then its end, also one
// whose client was slow to read and one that took nothing yet.
TEST_F(DlnaNamespaceTest, EndOfStreamEndsEveryOpenResponse) {
  endStaleStreams();
  const int first = connectTo(dlna->serverPort());
  sendAll(first, streamRequest(""));
  ASSERT_TRUE(waitUntil([] { return dlna->liveStreamConnectionCount() == 1; }, 5));
  writeFeed(2, 0, 26, true);
  const HttpReply head = readReply(first, 26 * 188, 5000);
  ASSERT_EQ(head.body.size(), 26u * 188);
  const int second = connectTo(dlna->serverPort());
  sendAll(second, streamRequest(""));
  ASSERT_TRUE(waitUntil([] { return dlna->liveStreamConnectionCount() == 2; }, 5));
  writeFeed(2, 26, 10, true);  // a key frame for the second
  writeFeed(2, 36, 4, false);
  liveRingEnd(liveStreamRing(2));
  writeFeed(2, 40, 5, false);  // after the end: nobody's
  const auto rest = [](int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return std::make_pair(bytes, false);
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return std::make_pair(bytes, true);
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  };
  const auto [firstRest, firstClosed] = rest(first);
  const HttpReply secondReply = readReply(second, 1 << 20, 5000);
  close(first);
  close(second);
  EXPECT_TRUE(firstClosed);
  EXPECT_EQ(firstRest.size(), 14u * 188);
  EXPECT_TRUE(secondReply.closed);
  // It joined after its own key frame had been asked for: that one, or the
  // end at once when the end came before it had taken anything.
  EXPECT_TRUE(secondReply.body.size() == 14u * 188 || secondReply.body.empty())
      << secondReply.body.size();
  resetRing(2);
  }

// Two renderers of one output, the second joining later: each gets a whole
// stream of its own that decodes from its first byte without an error.
TEST_F(DlnaNamespaceTest, TwoReadersOfOneOutputEachGetAWholeDecodableStream) {
  const int port = dlna->serverPort();
  endStaleStreams();
  MuxerOutput muxer(2, &liveStreamRing(2));
  ASSERT_TRUE(openOutput(muxer));
  const int first = connectTo(port);
  sendAll(first, streamRequest(""));
  ASSERT_TRUE(waitUntil([] { return dlna->liveStreamConnectionCount() == 1; }, 5));
  for (int i = 0; i < 60; ++i) writeTestCardFrame(muxer, i);
  const int second = connectTo(port);
  sendAll(second, streamRequest(""));
  ASSERT_TRUE(waitUntil([] { return dlna->liveStreamConnectionCount() == 2; }, 5));
  for (int i = 60; i < 240; ++i) writeTestCardFrame(muxer, i);
  ASSERT_TRUE(closeOutput(muxer));
  const HttpReply replies[] = {readReply(first, 1u << 30, 5000), readReply(second, 1u << 30, 5000)};
  close(first);
  close(second);
  const std::size_t pictures[] = {240, 180};
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n == 0 ? "the first reader" : "the one that joined later");
    EXPECT_TRUE(replies[n].closed);
    const std::string file = dir_->str() + "/reader" + std::to_string(n) + ".ts";
    stream_test::writeFile(file, std::vector<uint8_t>(replies[n].body.begin(), replies[n].body.end()));
    EXPECT_EQ(stream_test::runCommand("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "");
    const auto streams = stream_test::probeStreams(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("codec_name"), "h264");
    EXPECT_EQ(streams[1].at("codec_name"), "ac3");
    EXPECT_EQ(stream_test::decodePictures(file, file + ".rgb").size(), pictures[n]);
  }
  resetRing(2);
  }

// Where a new connection starts in a stream of 500 packets with key frames
// every 100, fed on while it reads.
TEST_F(DlnaNamespaceTest, EachConnectionStartsAtItsOwnPlaceAndABoundedRangeEndsAfterItsLength) {
  struct Case {
    const char* name;
    const char* range;
    bool playAfterIntro;
    int64_t firstPacket;   // -1: a key frame written after it joined
    std::size_t length;    // 0: open-ended
  };
  const Case cases[] = {
      {"a renderer joins at the live edge", "", false, -1, 0},
      {"from byte 0 too", "Range: bytes=0-\r\n", false, -1, 0},
      {"with play_after_intro it gets the oldest bytes", "", true, 0, 0},
      {"and so from byte 0", "Range: bytes=0-\r\n", true, 0, 0},
      {"a reconnect further on joins at the live edge", "Range: bytes=4000000-\r\n", true, -1, 0},
      {"a bounded probe gets the newest key frame", "Range: bytes=0-9999\r\n", false, 400, 10000},
      {"also further on", "Range: bytes=20000-20187\r\n", true, 400, 188},
  };
  const int port = dlna->serverPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endStaleStreams();
    playWholeClips(c.playAfterIntro);
    for (int64_t n = 0; n < 500; n += 100) writeFeed(2, n, 100, true);
    liveRingTakeKeyFrameRequest(liveStreamRing(2));
    const int fd = connectTo(port);
    sendAll(fd, streamRequest(c.range));
    // Joined before the feed goes on (a bounded probe may be done already).
    if (!c.length) {
      ASSERT_TRUE(waitUntil([] { return dlna->liveStreamConnectionCount() == 1; }, 5));
    }
    LiveFeed feed(2, 500);
    const HttpReply reply = readReply(fd, c.length ? 1 << 20 : 100 * 188, 5000);
    close(fd);
    ASSERT_GE(reply.body.size(), 188u);
    const FeedPacket first = feedPacketAt(reply.body, 0);
    if (c.firstPacket < 0) {
      EXPECT_GE(first.number, 500);
      EXPECT_TRUE(first.keyFrame);
    } else {
      EXPECT_EQ(first.number, c.firstPacket);
    }
    // Packets follow each other from there.
    const FeedPacket later = feedPacketAt(reply.body, reply.body.size() / 188 * 188 - 188);
    EXPECT_EQ(later.number - first.number, static_cast<int64_t>(reply.body.size() / 188 - 1));
    if (c.length) {
      EXPECT_EQ(reply.body.size(), c.length);
      EXPECT_EQ(reply.header("content-length"), std::to_string(c.length));
      EXPECT_TRUE(reply.closed);
    }
  }
  playWholeClips(false);
  endStaleStreams();
  }

// The renderer told to play an output reads it when its GET opens, and the
// read is taken back as a probe when it does not go on for a second; HEAD,
// bounded ranges and other hosts do not count, and each expectation is
// reported once.
TEST_F(DlnaNamespaceTest, FirstRealReadOfTheExpectedRendererIsReportedOnce) {
  const int port = dlna->serverPort();
  endStaleStreams();
  std::atomic<int> reads{0};
  std::atomic<int> readOutput{-1};
  liveStreams.onRealRead([&](int output) {
    readOutput.store(output);
    ++reads;
  });
  LiveFeed feed(2, 0);
  const auto readFor = [port](const std::string& request, int milliseconds) {
    const int fd = connectTo(port);
    sendAll(fd, request);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
    close(fd);
  };
  struct Probe {
    const char* name;
    const char* method;
    const char* extra;
    int milliseconds;
  };
  const Probe probes[] = {
      {"a HEAD", "HEAD", "", 1500},
      {"a bounded range", "GET", "Range: bytes=0-999999999\r\n", 1500},
      {"a GET closed at once", "GET", "", 200},
  };
  // The renderer told to play output 2 is on this host.
  constexpr const char* kReaderUuid = "5a0e3c1e-0000-4000-8000-00000000f005";
  DescribedRenderer told(kReaderUuid, "");
  told.answerActions({});
  told.announce();
  ASSERT_TRUE(waitUntil([] { return listedIndex(kReaderUuid) >= 0; }, 15));
  ASSERT_TRUE(dlna->play(2, kReaderUuid).ok);
  // Told output 2's own address and item, in the request and its DIDL.
  const std::string address = "http://" + std::string(kAddress) + ":" + std::to_string(port) +
                              "/1/MorvextLiveStream.mp4";
  EXPECT_NE(told.lastAddressRequest().find("<CurrentURI>" + address + "</CurrentURI>"),
            std::string::npos)
      << told.lastAddressRequest();
  EXPECT_NE(told.lastAddressRequest().find("item id=&quot;1\\MorvextLiveStream.mp4&quot;"),
            std::string::npos)
      << told.lastAddressRequest();
  EXPECT_EQ(transportOf(kReaderUuid).output, 2);
  liveStreams.probes.store(0);
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.name);
    readFor(streamRequest(probe.extra, probe.method), probe.milliseconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(reads.load() - liveStreams.probes.load(), 0);
  }
  EXPECT_EQ(liveStreams.probes.load(), 1) << "the GET closed at once was reported and taken back";
  ASSERT_TRUE(dlna->play(2, kReaderUuid).ok);  // a second Play: still one expectation
  readFor(streamRequest("Range: bytes=0-\r\n"), 1500);
  EXPECT_TRUE(waitUntil([&] { return reads.load() - liveStreams.probes.load() == 1; }, 5));
  EXPECT_EQ(readOutput.load(), 2);
  readFor(streamRequest(""), 1500);  // once per expectation
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(reads.load() - liveStreams.probes.load(), 1);
  liveStreams.onRealRead(nullptr);
  endStaleStreams();
  }

TEST_F(DlnaNamespaceTest, ReaderThatStopsReadingDoesNotHoldUpOthers) {
  const int port = dlna->serverPort();
  endStaleStreams();
  const int slow = connectTo(port, 4096);
  sendAll(slow, streamRequest(""));
  ASSERT_TRUE(waitUntil([] { return dlna->liveStreamConnectionCount() == 1; }, 5));
  const int fast = connectTo(port);
  sendAll(fast, streamRequest(""));
  ASSERT_TRUE(waitUntil([] { return dlna->liveStreamConnectionCount() == 2; }, 5));

  constexpr std::size_t kTotal = 32u << 20;
  std::thread writer([] {
    for (std::size_t written = 0; written < kTotal; written += 188 * 1000) {
      writeFeed(2, static_cast<int64_t>(written / 188), 1000, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const HttpReply fastReply = readReply(fast, kTotal * 3 / 4, 3000);
  writer.join();
  EXPECT_GE(fastReply.body.size(), kTotal * 3 / 4);
  EXPECT_LE(dlna->liveStreamLargestQueue(), kLiveStreamQueueBytes + 64 * 1024);
  // The stack still answers while the slow reader sits on its queue.
  const HttpReply description = httpRequest(
      port, "GET /" + dlna->serverUuid() + ".xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      1 << 20);
  EXPECT_EQ(description.status, 200);
  close(fast);
  close(slow);
  endStaleStreams();
  }

// A play answers what it came to in the interface's words, and the
// renderer keeps that reason: a refusal with its UPnP error code, no answer
// after the retries, a renderer not known.
TEST_F(DlnaNamespaceTest, PlayAnswersWhyItFailed) {
  constexpr const char* kRefusesPlay = "5a0e3c1e-0000-4000-8000-00000000f006";
  constexpr const char* kRefusesAddress = "5a0e3c1e-0000-4000-8000-00000000f007";
  constexpr const char* kSilent = "5a0e3c1e-0000-4000-8000-00000000f008";
  DescribedRenderer refusesPlay(kRefusesPlay, "");
  refusesPlay.answerActions({{"Play", 701}});
  DescribedRenderer refusesAddress(kRefusesAddress, "");
  refusesAddress.answerActions({{"SetAVTransportURI", 714}});
  // Its control address is on its own host, where nothing listens.
  DescribedRenderer silent(kSilent, "http://" + std::string(kAddress) + ":9");
  for (const DescribedRenderer* renderer : {&refusesPlay, &refusesAddress, &silent})
    renderer->announce();
  ASSERT_TRUE(waitUntil([&] {
    return listedIndex(kRefusesPlay) >= 0 && listedIndex(kRefusesAddress) >= 0 &&
           listedIndex(kSilent) >= 0;
  }, 15));

  struct Case {
    const char* uuid;
    int output;
    const char* reason;
    int refusalCode;
    const char* refusedAction;  // the action the refusal names
  };
  const Case cases[] = {
      // Refused Play: its address was taken first.
      {kRefusesPlay, 1, "The TV refused the stream (SOAP 701)", 701, "Play: "},
      {kRefusesAddress, 2, "The TV refused the stream (SOAP 714)", 714, "SetAVTransportURI: "},
      {kSilent, 1, "The TV did not answer", 0, "SetAVTransportURI: "},
      {"no-such-renderer", 1, "The TV is not known", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uuid);
    const RendererActionResult result = dlna->play(c.output, c.uuid);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, c.reason);
    if (c.refusalCode < 0) continue;  // never watched
    const RendererTransport transport = transportOf(c.uuid);
    EXPECT_EQ(transport.output, c.output);
    EXPECT_EQ(transport.failure, c.reason);
    EXPECT_EQ(transport.refusalCode, c.refusalCode);
    EXPECT_TRUE(transport.refusal.starts_with(c.refusedAction)) << transport.refusal;
  }
  EXPECT_FALSE(dlna->stop("no-such-renderer").ok);
  const RendererActionResult stopped = dlna->stop(kRefusesPlay);
  EXPECT_TRUE(stopped.ok) << stopped.reason;
  EXPECT_EQ(transportOf(kRefusesPlay).output, -1);
}

// The outputs mark a TV playing only once it accepted Play: one that
// refuses it leaves its output started and not playing, with the reason the
// interface shows.
TEST_F(DlnaNamespaceTest, ARefusedPlayLeavesTheOutputNotPlayingWithItsReason) {
  constexpr const char* kRefuses = "5a0e3c1e-0000-4000-8000-00000000f009";
  DescribedRenderer refuses(kRefuses, "");
  refuses.answerActions({{"Play", 701}});
  refuses.announce();
  ASSERT_TRUE(waitUntil([] { return listedIndex(kRefuses) >= 0; }, 15));
  StreamConfig config;
  config.prerollPictures = 2;
  setStreamConfig(config);
  // The reason the interface shows is kept for the output, as the
  // application's observer keeps it.
  struct Reasons final : FailureObserver {
    void failed(const Failure& failure) override {
      if (failure.audience == FailureAudience::Viewer) reportOutputReason(failure.output, failure.reason);
    }
  } reasons;
  clearOutputReason(2);
  {
    Engine engine(reasons);
    engine.attachTvs(dlna);
    Output& output = engine.output(2);
    output.addRenderer(kRefuses);
    ASSERT_TRUE(output.start(config.prerollPictures));
    output.requestPlay();
    EXPECT_TRUE(waitUntil([] { return !outputReason(2).empty(); }, 30));
    EXPECT_EQ(outputReason(2), "The TV refused the stream (SOAP 701)");
    EXPECT_FALSE(output.rendererPlaying());
    EXPECT_TRUE(output.started());
    output.stop();
    engine.attachTvs(nullptr);
  }
  clearOutputReason(2);
  EXPECT_TRUE(endStaleStreams());
}

// A play waiting for a renderer that took the call and never answers ends
// when DLNA stops, not when its wait runs out; the object then ends.
TEST_F(DlnaNamespaceTest, StoppingDlnaEndsAPlayThatWaitsForAnAnswer) {
  constexpr const char* kSilentUuid = "5a0e3c1e-0000-4000-8000-00000000f00a";
  auto own = std::make_unique<Dlna>(liveStreams, logOnlyFailureObserver());
  ASSERT_TRUE(own->start("Second Morvext", "").ok);
  DescribedRenderer silent(kSilentUuid, "");
  silent.neverAnswer();
  const auto listed = [&] {
    for (const ListedRenderer& renderer : own->listedRenderers())
      if (renderer.id == kSilentUuid) return true;
    return false;
  };
  silent.announce();
  ASSERT_TRUE(waitUntil(listed, 15));
  std::atomic<bool> returned{false};
  RendererActionResult result{true, ""};
  std::thread player([&] {
    result = own->play(1, kSilentUuid);
    returned = true;
  });
  ASSERT_TRUE(waitUntil([&] { return silent.soapCalls() > 0; }, 10));
  own->shutDown();
  // Well inside the 20 s a renderer is given to answer.
  EXPECT_TRUE(waitUntil([&] { return returned.load(); }, 10));
  player.join();
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.reason.empty());
  own.reset();
}

TEST_F(DlnaNamespaceTest, BrowseAndSearchOverSoap) {
  const int port = dlna->serverPort();
  const auto browse = [port](const std::string& id, const char* flag, int start, int count) {
    return soapCall(port, "/ContentDirectory/control", kContentDirectory, "Browse",
                    "<ObjectID>" + id + "</ObjectID><BrowseFlag>" + flag +
                        "</BrowseFlag><Filter>*</Filter><StartingIndex>" + std::to_string(start) +
                        "</StartingIndex><RequestedCount>" + std::to_string(count) +
                        "</RequestedCount><SortCriteria></SortCriteria>");
  };
  const HttpReply children = browse("0", "BrowseDirectChildren", 0, 0);
  ASSERT_EQ(children.status, 200) << children.body;
  EXPECT_EQ(element(children.body, "TotalMatches"), "2");
  const std::string result = xmlUnescaped(element(children.body, "Result"));
  EXPECT_NE(result.find("<container id=\"0/Films\" parentID=\"0\""), std::string::npos) << result;
  EXPECT_NE(result.find("http://10.77.0.1:" + std::to_string(port) + "/%25/song.mp3"),
            std::string::npos);

  const HttpReply page = browse("0", "BrowseDirectChildren", 1, 1);
  EXPECT_EQ(element(page.body, "NumberReturned"), "1");
  EXPECT_EQ(element(page.body, "TotalMatches"), "2");

  const HttpReply film = browse("0/Films/holiday.mp4", "BrowseMetadata", 0, 0);
  EXPECT_NE(xmlUnescaped(element(film.body, "Result")).find("parentID=\"0/Films\""),
            std::string::npos);

  const HttpReply escape = browse("0/../etc", "BrowseMetadata", 0, 0);
  EXPECT_EQ(escape.status, 500);
  EXPECT_EQ(element(escape.body, "errorCode"), "701");

  const HttpReply search =
      soapCall(port, "/ContentDirectory/control", kContentDirectory, "Search",
               "<ContainerID>0</ContainerID><SearchCriteria>Unknownfieldname</SearchCriteria>"
               "<Filter>*</Filter><StartingIndex>0</StartingIndex><RequestedCount>0"
               "</RequestedCount><SortCriteria></SortCriteria>");
  EXPECT_EQ(element(search.body, "errorCode"), "708");
}

TEST_F(DlnaNamespaceTest, PlaysTheLiveStreamOnTheRendererAndStopsIt) {
  ASSERT_TRUE(waitUntil([] { return listedIndex(kRendererUuid) >= 0; }, 15));
  ASSERT_FALSE(clip_.empty());
  playWholeClips(true);
  resetRing(1);
  liveRingWrite(liveStreamRing(1), reinterpret_cast<const uint8_t*>(clip_.data()),
                static_cast<int32_t>(clip_.size()));

  ASSERT_TRUE(dlna->play(1, kRendererUuid).ok);
  const std::string url =
      "http://10.77.0.1:" + std::to_string(dlna->serverPort()) + "/0/MorvextLiveStream.mp4";
  ASSERT_TRUE(waitUntil([] {
    return element(rendererAnswer(kRendererPort, "GetTransportInfo"), "CurrentTransportState") ==
           "PLAYING";
  }, 20)) << readFile(dir_->str() + "/" + kRendererUuid + ".log");
  const std::string media = rendererAnswer(kRendererPort, "GetMediaInfo");
  EXPECT_EQ(element(media, "CurrentURI"), url);
  // Entry 1 of the test's DLNAconfig.txt chose the managed template.
  EXPECT_NE(xmlUnescaped(element(media, "CurrentURIMetaData"))
                .find("restricted=\"1\" dlna:dlnaManaged=\"00000004\""),
            std::string::npos);
  EXPECT_NE(readFile("morvext.log").find("DLNA stream device index:1"), std::string::npos);

  // The renderer decodes the stream: a late picture shows the clip's red.
  const std::string frames = dir_->str() + "/frames";
  ASSERT_TRUE(waitUntil([&] { return fs::exists(frames + "/f0006.jpg"); }, 20));
  const std::string pixel = framePixel(frames, 5);
  ASSERT_EQ(pixel.size(), 3u);
  EXPECT_GT(static_cast<uint8_t>(pixel[0]), 200);
  EXPECT_LT(static_cast<uint8_t>(pixel[1]), 60);
  EXPECT_LT(static_cast<uint8_t>(pixel[2]), 60);

  ASSERT_TRUE(dlna->stop(kRendererUuid).ok);
  EXPECT_TRUE(waitUntil([] {
    return element(rendererAnswer(kRendererPort, "GetTransportInfo"), "CurrentTransportState") ==
           "STOPPED";
  }, 10));
  playWholeClips(false);
  EXPECT_TRUE(endStaleStreams());
}

// Two TVs play two outputs at once, each its own stream at its own address;
// stopping one leaves the other playing.
TEST_F(DlnaNamespaceTest, TwoTvsPlayTwoOutputsAtOnceAndStopApart) {
  constexpr const char* kSecondUuid = "5a0e3c1e-0000-4000-8000-00000000a003";
  constexpr int kSecondPort = 49510;
  struct Renderer {
    pid_t pid;
    ~Renderer() { endProcess(pid); }
  } second{startRenderer("Bedroom", kSecondUuid, kSecondPort, "second-frames")};
  const std::string blue = makeClip("blue");
  ASSERT_FALSE(blue.empty());
  ASSERT_TRUE(waitUntil([] { return listedIndex(kRendererUuid) >= 0; }, 15));
  ASSERT_TRUE(waitUntil([] { return listedIndex(kSecondUuid) >= 0; }, 90));
  playWholeClips(true);
  resetRing(1);
  resetRing(2);
  liveRingWrite(liveStreamRing(1), reinterpret_cast<const uint8_t*>(clip_.data()),
                static_cast<int32_t>(clip_.size()));
  liveRingWrite(liveStreamRing(2), reinterpret_cast<const uint8_t*>(blue.data()),
                static_cast<int32_t>(blue.size()));

  ASSERT_TRUE(dlna->play(1, kRendererUuid).ok);
  ASSERT_TRUE(dlna->play(2, kSecondUuid).ok);
  const auto playing = [](int port) {
    return element(rendererAnswer(port, "GetTransportInfo"), "CurrentTransportState") ==
           "PLAYING";
  };
  ASSERT_TRUE(waitUntil([&] { return playing(kRendererPort) && playing(kSecondPort); }, 20));
  const std::string base = "http://10.77.0.1:" + std::to_string(dlna->serverPort());
  EXPECT_EQ(element(rendererAnswer(kRendererPort, "GetMediaInfo"), "CurrentURI"),
            base + "/0/MorvextLiveStream.mp4");
  EXPECT_EQ(element(rendererAnswer(kSecondPort, "GetMediaInfo"), "CurrentURI"),
            base + "/1/MorvextLiveStream.mp4");
  EXPECT_EQ(transportOf(kRendererUuid).output, 1);
  EXPECT_EQ(transportOf(kSecondUuid).output, 2);

  // The second TV decodes its own output's stream: blue, where the first
  // output's is red.
  const std::string secondFrames = dir_->str() + "/second-frames";
  ASSERT_TRUE(waitUntil([&] { return fs::exists(secondFrames + "/f0006.jpg"); }, 20));
  const std::string bluePixel = framePixel(secondFrames, 5);
  ASSERT_EQ(bluePixel.size(), 3u);
  EXPECT_LT(static_cast<uint8_t>(bluePixel[0]), 60);
  EXPECT_GT(static_cast<uint8_t>(bluePixel[2]), 200);

  ASSERT_TRUE(dlna->stop(kSecondUuid).ok);
  EXPECT_TRUE(waitUntil([] {
    return element(rendererAnswer(kSecondPort, "GetTransportInfo"), "CurrentTransportState") ==
           "STOPPED";
  }, 10));
  EXPECT_TRUE(playing(kRendererPort));
  EXPECT_EQ(transportOf(kSecondUuid).output, -1);
  EXPECT_EQ(transportOf(kRendererUuid).output, 1);
  ASSERT_TRUE(dlna->stop(kRendererUuid).ok);
  playWholeClips(false);
  EXPECT_TRUE(endStaleStreams());
}

TEST_F(DlnaNamespaceTest, TransportStateFollowsTheRendererAlsoWhenItStopsByItself) {
  ASSERT_TRUE(waitUntil([] { return listedIndex(kRendererUuid) >= 0; }, 15));
  playWholeClips(true);
  resetRing(1);
  liveRingWrite(liveStreamRing(1), reinterpret_cast<const uint8_t*>(clip_.data()),
                static_cast<int32_t>(clip_.size()));
  ASSERT_TRUE(dlna->play(1, kRendererUuid).ok);
  // Its events say it plays; nothing needed asking.
  ASSERT_TRUE(waitUntil([] { return transportOf(kRendererUuid).state == "PLAYING"; }, 20));
  RendererTransport playing = transportOf(kRendererUuid);
  EXPECT_TRUE(playing.fromEvents);
  EXPECT_TRUE(playing.playedSincePlay);
  EXPECT_GE(playing.msSincePlay, 0);
  EXPECT_EQ(playing.refusal, "");

  // Stopped by its own control, not by Morvext: the event tells.
  rendererAnswer(kRendererPort, "Stop");
  ASSERT_TRUE(waitUntil([] { return transportOf(kRendererUuid).state == "STOPPED"; }, 10));
  EXPECT_TRUE(transportOf(kRendererUuid).fromEvents);
  EXPECT_TRUE(transportOf(kRendererUuid).playedSincePlay);

  // A new play counts afresh: not played yet, unless the renderer already
  // said it plays again (its event may come as soon as it has answered).
  ASSERT_TRUE(dlna->play(1, kRendererUuid).ok);
  const RendererTransport replayed = transportOf(kRendererUuid);
  EXPECT_TRUE(!replayed.playedSincePlay || replayed.state == "PLAYING") << replayed.state;
  ASSERT_TRUE(waitUntil([] { return transportOf(kRendererUuid).playedSincePlay; }, 20));
  ASSERT_TRUE(dlna->stop(kRendererUuid).ok);
  EXPECT_TRUE(waitUntil([] { return transportOf(kRendererUuid).state == "STOPPED"; }, 10));
  playWholeClips(false);
  EXPECT_TRUE(endStaleStreams());
}

TEST_F(DlnaNamespaceTest, RendererSwitchedOnAfterAStopIsListedAndLeavesWhenSwitchedOff) {
  lateRenderer_ = startRenderer("Kitchen", kLateRendererUuid, kLateRendererPort, "late-frames");
  // Found by its announcements, which gmediarender repeats every 20 s: on a
  // loaded machine the first can come too early or its description be
  // fetched too late, and the next one must do.
  ASSERT_TRUE(waitUntil([] { return listedIndex(kLateRendererUuid) >= 0; }, 30));
  EXPECT_EQ(listedName(kLateRendererUuid), "Kitchen");

  // Switched off mid-stream: its byebye removes it; play on it then fails.
  playWholeClips(true);
  resetRing(1);
  liveRingWrite(liveStreamRing(1), reinterpret_cast<const uint8_t*>(clip_.data()),
                static_cast<int32_t>(clip_.size()));
  ASSERT_TRUE(dlna->play(1, kLateRendererUuid).ok);
  ASSERT_TRUE(waitUntil([] { return dlna->liveStreamConnectionCount() > 0; }, 10))
      << "the renderer must be streaming before it is switched off";
  // gmediarender stops its playback before it says goodbye, over a second
  // on a loaded machine; killed before that, it leaves without a word.
  endProcess(lateRenderer_, std::chrono::seconds(20));
  ASSERT_TRUE(waitUntil([] { return listedIndex(kLateRendererUuid) < 0; }, 10));
  EXPECT_GE(listedIndex(kRendererUuid), 0);
  // Gone from the network: no longer watched.
  EXPECT_EQ(transportOf(kLateRendererUuid).uuid, "");
  EXPECT_FALSE(dlna->play(1, kLateRendererUuid).ok);
  EXPECT_FALSE(dlna->stop(kLateRendererUuid).ok);
  playWholeClips(false);
  EXPECT_TRUE(endStaleStreams());
}

// A description that aims the AVTransport at another host (here our own
// loopback) gets no control: refused, logged, never listed, and nothing
// connects there. The same description with its own host is listed.
TEST_F(DlnaNamespaceTest, RendererWhoseServicesAreOnAnotherHostIsRefused) {
  const int trap = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &loopback.sin_addr);
  ASSERT_EQ(bind(trap, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  listen(trap, 8);
  socklen_t length = sizeof loopback;
  getsockname(trap, reinterpret_cast<sockaddr*>(&loopback), &length);
  const std::string trapBase = "http://127.0.0.1:" + std::to_string(ntohs(loopback.sin_port));

  constexpr const char* kForeignUuid = "5a0e3c1e-0000-4000-8000-00000000f001";
  constexpr const char* kOwnUuid = "5a0e3c1e-0000-4000-8000-00000000f002";
  DescribedRenderer foreign(kForeignUuid, trapBase);
  foreign.announce();
  ASSERT_TRUE(waitUntil([&] {
    return readFile("morvext.log").find("not on the host of its description " + foreign.base()) !=
           std::string::npos;
  }, 15)) << "descriptions served: " << foreign.descriptionsServed();
  // Ours: the same renderer with its services on its own host.
  DescribedRenderer own(kOwnUuid, "");
  own.announce();
  ASSERT_TRUE(waitUntil([] { return listedIndex(kOwnUuid) >= 0; }, 15));
  EXPECT_EQ(listedIndex(kForeignUuid), -1);
  EXPECT_FALSE(dlna->play(1, kForeignUuid).ok);

  pollfd p{trap, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 500), 0) << "something connected to the foreign control host";
  close(trap);
}

// Peers cannot make Morvext hold an endless body: a SOAP request or an
// event over 64 KiB is refused before it is read whole, with or without a
// length, and so is a renderer's answer over 1 MiB.
TEST_F(DlnaNamespaceTest, BodiesOverTheLimitAreRefusedBeforeTheyAreReadWhole) {
  const int port = dlna->serverPort();
  const std::string host = "Host: " + std::string(kAddress) + ":" + std::to_string(port) + "\r\n";
  const std::string start =
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<s:Body><u:Browse xmlns:u=\"" + std::string(kContentDirectory) + "\"><ObjectID>" +
      std::string(16 * 1024, '0');
  const struct {
    const char* what;
    std::string head;
    std::string body;  // the first part only: the rest is never sent
  } requests[] = {
      {"Browse of 1 MB", "POST /ContentDirectory/control HTTP/1.1\r\n" + host +
           "Content-Type: text/xml\r\nSOAPACTION: \"" + kContentDirectory +
           "#Browse\"\r\nContent-Length: 1000000\r\n\r\n", start},
      {"chunked NOTIFY", "NOTIFY /ServiceProxy0 HTTP/1.1\r\n" + host +
           "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: uuid:x\r\nSEQ: 0\r\n"
           "Transfer-Encoding: chunked\r\n\r\n", [] {
             std::string chunks;
             for (int i = 0; i < 20; ++i) chunks += "1000\r\n" + std::string(4096, 'e') + "\r\n";
             return chunks;
           }()},
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request.what);
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    sendAll(fd, request.head + request.body);
    const HttpReply reply = readReply(fd, 0, 3000);
    close(fd);
    // The refusal may be overtaken by the reset of the unread rest.
    EXPECT_TRUE(reply.status == 413 || reply.closed) << reply.status;
  }
  EXPECT_NE(readFile("morvext.log").find("DLNA: request body over 64 KiB refused"),
            std::string::npos);
  // Ordinary calls still work.
  const HttpReply small = soapCall(port, "/ContentDirectory/control", kContentDirectory,
                                   "GetSystemUpdateID", "");
  EXPECT_EQ(small.status, 200);

  constexpr const char* kLargeAnswerUuid = "5a0e3c1e-0000-4000-8000-00000000f003";
  DescribedRenderer renderer(kLargeAnswerUuid, "");
  renderer.announce();
  ASSERT_TRUE(waitUntil([] { return listedIndex(kLargeAnswerUuid) >= 0; }, 15));
  const std::string refusal = "DLNA: answer over 1 MiB refused from " + renderer.base();
  renderer.answerSoapWith(2u << 20, false);
  const std::size_t logFrom = readFile("morvext.log").size();
  // Refused as if the connection had been lost.
  EXPECT_EQ(dlna->play(2, kLargeAnswerUuid).reason, "The TV did not answer");
  EXPECT_TRUE(waitUntil([&] {
    return readFile("morvext.log").find(refusal, logFrom) != std::string::npos;
  }, 10)) << "SOAP calls: " << renderer.soapCalls();

  // Without a length: cut while it arrives, long before its 64 MB.
  const std::size_t chunkedFrom = readFile("morvext.log").size();
  renderer.answerSoapWith(64u << 20, true);
  // Refused as if the connection had been lost.
  EXPECT_EQ(dlna->play(2, kLargeAnswerUuid).reason, "The TV did not answer");
  EXPECT_TRUE(waitUntil([&] {
    return readFile("morvext.log").find(refusal, chunkedFrom) != std::string::npos;
  }, 10)) << "SOAP calls: " << renderer.soapCalls();
  EXPECT_TRUE(waitUntil([&] { return renderer.answerBytesSent() > 0; }, 10));
  EXPECT_LT(renderer.answerBytesSent(), 32u << 20);
  }

// The addresses Browse gives files serve those files (not the live stream),
// with ranges; nothing outside the directory is reachable through them.
TEST_F(DlnaNamespaceTest, BrowsedFileAddressesServeTheirFiles) {
  const int port = dlna->serverPort();
  std::ofstream("secret.txt") << "outside";
  fs::create_symlink(fs::absolute("secret.txt"), "TestServerDirectory/out.mp4");
  const auto get = [port](const std::string& path, const std::string& extra = "",
                          const char* method = "GET") {
    return httpRequest(port, std::string(method) + " " + path + " HTTP/1.1\r\nHost: " + kAddress +
                                 "\r\n" + extra + "Connection: close\r\n\r\n",
                       1 << 20, 3000);
  };
  const HttpReply children = soapCall(
      port, "/ContentDirectory/control", kContentDirectory, "Browse",
      "<ObjectID>0</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter>"
      "<StartingIndex>0</StartingIndex><RequestedCount>0</RequestedCount><SortCriteria>"
      "</SortCriteria>");
  const std::string result = xmlUnescaped(element(children.body, "Result"));
  const std::string prefix = "http://10.77.0.1:" + std::to_string(port);
  const auto at = result.find(prefix + "/%25/song.mp3");
  ASSERT_NE(at, std::string::npos) << result;

  const HttpReply song = get("/%25/song.mp3");
  EXPECT_EQ(song.status, 200);
  EXPECT_EQ(song.body, "la");
  EXPECT_EQ(song.header("content-type"), "audio/mpeg");
  EXPECT_EQ(song.header("content-length"), "2");

  const HttpReply part = get("/%25/Films/holiday.mp4", "Range: bytes=4-9\r\n");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "really");
  EXPECT_EQ(part.header("content-range"), "bytes 4-9/17");
  EXPECT_EQ(part.header("content-type"), "video/mp4");
  const HttpReply tail = get("/%25/Films/holiday.mp4", "Range: bytes=-4\r\n");
  EXPECT_EQ(tail.body, "film");
  const HttpReply head = get("/%25/Films/holiday.mp4", "", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "17");
  EXPECT_TRUE(head.body.empty());
  // A file of many blocks arrives whole and in order, also from the middle.
  const auto big = pattern(300000, 5);
  std::ofstream("TestServerDirectory/big.ts", std::ios::binary)
      .write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
  const std::string bigText(big.begin(), big.end());
  EXPECT_TRUE(get("/%25/big.ts").body == bigText);
  const HttpReply middle = get("/%25/big.ts", "Range: bytes=70000-200000\r\n");
  EXPECT_EQ(middle.header("content-type"), "video/mpeg");
  EXPECT_TRUE(middle.body == bigText.substr(70000, 130001)) << middle.body.size();
  fs::remove("TestServerDirectory/big.ts");

  const HttpReply past = get("/%25/Films/holiday.mp4", "Range: bytes=17-\r\n");
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("content-range"), "bytes */17");

  for (const char* outside : {"/%25/out.mp4", "/%25/missing.mp4", "/%25/Films",
                              "/%25/Films/..%2F..%2Fsecret.txt"}) {
    SCOPED_TRACE(outside);
    const HttpReply refused = get(outside);
    EXPECT_GE(refused.status, 400);
    EXPECT_EQ(refused.body.find("outside"), std::string::npos);
    EXPECT_NE(refused.header("content-type"), "video/mpeg");
  }
  EXPECT_EQ(get("/%25/song.mp3", "Content-Length: 0\r\n", "POST").status, 405);
  fs::remove("TestServerDirectory/out.mp4");
  EXPECT_EQ(dlna->liveStreamConnectionCount(), 0);
}

}  // namespace
