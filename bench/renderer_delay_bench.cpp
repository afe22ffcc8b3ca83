// How far behind the bytes it is sent a real gmediarender (sinks in time
// with the clock, as a TV) shows its pictures, for live transport streams
// of different makes, side by side, in a network namespace the bench makes
// for itself (tests/run_in_namespace.sh) with a private sound server.
//
// First it captures live streams with the time each byte came:
//   ffmpeg60  the ffmpeg program encoding a numbered test picture live
//             (1280 x 720, 60 pictures a second, H.264 + AC-3, -re)
//   ffmpeg30  the same at 30 pictures a second
//   morvext   Morvext's live stream of a numbered 30 fps film, read as a
//             second reader reads it while the TV plays it
//   morvext60 the same with a 60 fps film
// and then makes variants of them (the same packets remuxed by ffmpeg with
// other muxer options, or paced by their PCR instead of their arrival).
// Each variant is then served to the renderer at the live edge: from a key
// frame (with the PAT/PMT before it) a few seconds in, every byte sent when
// its time in the capture comes, as a live source sends it. The renderer's
// own delay is the time from sending a picture's first packet to the TV
// showing that picture (matched by the number in its bars), the median
// over the pictures shown after its first two seconds.
// Usage: renderer_delay_bench [--runs N] [--keep FOLDER] [--only VARIANT]...
//                             [--file NAME PATH]...  (a saved stream, paced by its PCR,
//                                                     instead of the captures)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop_support.h"
#include "dlna/namespace_support.h"
#include "e2e/dlna/morvext_program.h"
#include "e2e/dlna/renderer_peers.h"
#include "live_edge_figures.h"
#include "live_edge_media.h"
#include "live_stream_reader.h"
#include "own_namespace.h"
#include "renderer_bench.h"
#include "stream_analysis.h"
#include "test_support.h"
#include "bench_speakers.h"
#include "tv_picture_feed.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e_dlna;
using namespace live_edge;
using namespace std::chrono_literals;

constexpr int kRendererPort = 49590;
constexpr int kServePort = 50100;  // plus the run's number
constexpr double kCaptureSeconds = 24;
constexpr double kJoinAfterSeconds = 3;   // where in a capture the renderer joins
constexpr double kServeSeconds = 14;      // how long each run serves
constexpr double kSettleSeconds = 2;      // pictures before this are not counted

// A stream and when each of its pieces is due, in seconds from its start.
struct TimedStream {
  std::string bytes;
  std::vector<std::pair<std::size_t, double>> pieces;  // (offset, due), in order
};

void save(const TimedStream& stream, const fs::path& path) {
  std::ofstream(path, std::ios::binary)
      .write(stream.bytes.data(), static_cast<std::streamsize>(stream.bytes.size()));
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the transport stream's packets ----

constexpr std::size_t kPacket = 188;

int pidOf(const uint8_t* p) { return ((p[1] & 0x1f) << 8) | p[2]; }
bool hasAdaptation(const uint8_t* p) { return (p[3] & 0x20) && p[4] > 0; }

std::optional<double> pcrOf(const uint8_t* p) {
  if (!hasAdaptation(p) || p[4] < 7 || !(p[5] & 0x10)) return std::nullopt;
  const int64_t base = (int64_t{p[6]} << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) |
                       (p[10] >> 7);
  const int extension = ((p[10] & 1) << 8) | p[11];
  return (static_cast<double>(base) * 300 + extension) / 27e6;
}

// The first byte offset (a packet boundary at or after FROM's packet) where
// a video key frame begins, moved back to the PAT just before it.
std::optional<std::size_t> joinPoint(const std::string& bytes, std::size_t from) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  int videoPid = -1;
  std::size_t lastPat = std::string::npos;
  for (std::size_t at = 0; at + kPacket <= bytes.size(); at += kPacket) {
    const uint8_t* p = data + at;
    if (p[0] != 0x47) return std::nullopt;
    const int pid = pidOf(p);
    if (pid == 0) lastPat = at;
    if (!(p[1] & 0x40)) continue;
    std::size_t payload = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
    if (payload + 4 > kPacket) continue;
    const uint8_t* pes = p + payload;
    if (pes[0] == 0 && pes[1] == 0 && pes[2] == 1 && (pes[3] & 0xf0) == 0xe0) videoPid = pid;
    const bool randomAccess = hasAdaptation(p) && (p[5] & 0x40);
    if (pid == videoPid && randomAccess && at >= from && lastPat != std::string::npos)
      return lastPat;
  }
  return std::nullopt;
}

// Pieces of seven packets, each due at its own PCR time (interpolated
// between the PCRs around it).
TimedStream pacedByPcr(const std::string& bytes) {
  TimedStream stream;
  stream.bytes = bytes.substr(0, bytes.size() / kPacket * kPacket);
  const auto* data = reinterpret_cast<const uint8_t*>(stream.bytes.data());
  std::vector<std::pair<std::size_t, double>> pcrs;  // (packet, seconds)
  const std::size_t packets = stream.bytes.size() / kPacket;
  for (std::size_t i = 0; i < packets; ++i) {
    const auto pcr = pcrOf(data + i * kPacket);
    if (pcr && (pcrs.empty() || *pcr > pcrs.back().second)) pcrs.emplace_back(i, *pcr);
  }
  if (pcrs.empty()) return stream;
  const double first = pcrs.front().second;
  std::size_t next = 0;
  for (std::size_t i = 0; i < packets; i += 7) {
    while (next < pcrs.size() && pcrs[next].first < i) ++next;
    double due;
    if (next == 0) {
      due = 0;
    } else if (next == pcrs.size()) {
      due = pcrs.back().second - first;
    } else {
      const auto& [a, at] = pcrs[next - 1];
      const auto& [b, bt] = pcrs[next];
      due = at - first + (bt - at) * static_cast<double>(i - a) / static_cast<double>(b - a);
    }
    stream.pieces.emplace_back(i * kPacket, due);
  }
  return stream;
}

// ---- captures ----

// ffmpeg encoding a numbered picture live into a named pipe, read as it comes.
std::optional<TimedStream> captureFfmpeg(const fs::path& folder, int rate) {
  const fs::path pipe = folder / ("ffmpeg" + std::to_string(rate) + ".pipe");
  fs::remove(pipe);
  if (mkfifo(pipe.c_str(), 0600) != 0) return std::nullopt;
  const int fd = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const std::string length = std::to_string(static_cast<int>(kCaptureSeconds));
  PeerProcess ffmpeg(
      {"ffmpeg", "-v", "error", "-y", "-re", "-f", "lavfi", "-i",
       "color=c=0x20C030:s=1280x720:r=" + std::to_string(rate) + ":d=" + length, "-re", "-f",
       "lavfi", "-i", "sine=f=440:sample_rate=48000:d=" + length, "-vf", numberBarsFilter(),
       "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g",
       std::to_string(rate), "-pix_fmt", "yuv420p", "-b:v", "6M", "-c:a", "ac3", "-b:a", "128k",
       "-f", "mpegts", pipe.string()},
      (folder / ("ffmpeg" + std::to_string(rate) + ".out")).string());
  TimedStream stream;
  std::optional<Clock::time_point> first;
  const auto deadline = Clock::now() + std::chrono::seconds(static_cast<int>(kCaptureSeconds) + 20);
  std::vector<char> buffer(65536);
  while (Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) {
      if (!ffmpeg.running() && first) break;
      continue;
    }
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    const auto now = Clock::now();
    if (!first) first = now;
    stream.pieces.emplace_back(stream.bytes.size(), secondsBetween(*first, now));
    stream.bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(fd);
  fs::remove(pipe);
  if (stream.bytes.size() < 100000) return std::nullopt;
  return stream;
}

// Morvext's live stream of FILM, read by a reader of its own while the
// renderer plays it.
std::optional<TimedStream> captureMorvext(const fs::path& folder, const std::string& film,
                                          const std::string& uuid, TvPictureFeed& feed) {
  fs::create_directories(folder / "morvext");
  MorvextProgram morvext(folder / "morvext");
  if (!renderer_bench::rendererListed(morvext, uuid)) return std::nullopt;
  const std::size_t from = feed.count();
  if (morvext.command(launchText(film, uuid)) != "OK") return std::nullopt;
  if (!feed.waitFor(from, [](const ShownPicture& p) { return p.u < 110 && p.v < 100; },
                    Clock::now() + 60s))
    return std::nullopt;
  const std::string uri = gmediarenderTransport(kRendererPort).currentUri();
  const std::string prefix = std::string("http://") + ns_support::kAddress + ":";
  const auto slash = uri.find('/', prefix.size());
  if (uri.rfind(prefix, 0) != 0 || slash == std::string::npos) return std::nullopt;
  const StreamRead read = readLiveStream(std::atoi(uri.c_str() + prefix.size()),
                                         uri.substr(slash), kCaptureSeconds, 60s);
  morvext.command(stopText(uuid));
  morvext.process().stop(20s);
  if (read.status != 200 || read.bytes.size() < 100000) return std::nullopt;
  TimedStream stream;
  stream.bytes = read.bytes;
  const auto start = read.arrivals.front().second;
  for (const auto& [offset, at] : read.arrivals)
    stream.pieces.emplace_back(offset, std::chrono::duration<double>(at - start).count());
  return stream;
}

// The same packets remuxed by ffmpeg with OPTIONS (nullopt when it failed).
std::optional<std::string> remuxed(const fs::path& source, const std::vector<std::string>& options,
                                   const fs::path& target) {
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-i", source.string(),
                                   "-map", "0", "-c", "copy"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-f", "mpegts", target.string()});
  if (runToEnd(args, target.string() + ".out", 60s) != 0) return std::nullopt;
  return fileBytes(target);
}

// ---- serving one variant to the renderer ----

// Serves STREAM from its join point to one GET, every piece when it is due;
// notes when each piece went.
class LiveEdgeServer {
 public:
  LiveEdgeServer(const TimedStream& stream, std::size_t join, int port)
      : stream_(stream), join_(join) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ns_support::kAddress, &address.sin_addr);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0) {
      close(listener_);
      listener_ = -1;
      return;
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~LiveEdgeServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  bool ready() const { return listener_ >= 0; }

  // (offset in the body, when it was sent) of every piece sent.
  std::vector<std::pair<std::size_t, Clock::time_point>> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::optional<Clock::time_point> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      answer(fd);
      close(fd);
    }
  }

  void answer(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 2000) <= 0) return;
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const bool head = request.rfind("HEAD", 0) == 0;
    ns_support::sendAll(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: video/mpeg\r\n"
                        "Content-Length: 9999999999\r\nTransferMode.DLNA.ORG: Streaming\r\n"
                        "Connection: close\r\n\r\n");
    if (head) return;
    const auto start = Clock::now();
    {
      std::lock_guard lock(mutex_);
      if (started_) return;  // one reader per run
      started_ = start;
    }
    const auto& pieces = stream_.pieces;
    auto piece = std::upper_bound(pieces.begin(), pieces.end(), join_,
                                  [](std::size_t at, const auto& p) { return at < p.first; });
    if (piece == pieces.begin()) return;
    --piece;
    const double joinDue = piece->second;
    std::size_t offset = join_;
    while (!stopping_ && piece != pieces.end()) {
      const double due = piece->second - joinDue;
      if (due > kServeSeconds) break;
      std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(due)));
      const std::size_t end = std::next(piece) == pieces.end() ? stream_.bytes.size()
                                                                : std::next(piece)->first;
      if (end > offset) {
        {
          std::lock_guard lock(mutex_);
          sent_.emplace_back(offset - join_, Clock::now());
        }
        if (send(fd, stream_.bytes.data() + offset, end - offset, MSG_NOSIGNAL) !=
            static_cast<ssize_t>(end - offset))
          return;
        offset = end;
      }
      ++piece;
    }
  }

  const TimedStream& stream_;
  std::size_t join_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::pair<std::size_t, Clock::time_point>> sent_;
  std::optional<Clock::time_point> started_;
  std::thread thread_;
};

struct ServeFigures {
  std::optional<double> firstPicture;  // the GET -> the first picture shown
  std::optional<double> delay;         // a picture sent -> shown, the median
  double spread = 0;                   // of those, the 90th minus the 10th percentile
  int matched = 0;
};

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

ServeFigures serveOnce(const TimedStream& stream, std::size_t join, TvPictureFeed& feed,
                       const fs::path& folder, int run) {
  ServeFigures figures;
  const AvTransport transport = gmediarenderTransport(kRendererPort);
  transport.call("Stop");
  // A port of its own each run: the renderer's last pipeline may still try
  // the last run's address.
  const int port = kServePort + run;
  LiveEdgeServer server(stream, join, port);
  if (!server.ready()) return figures;
  const std::string uri = std::string("http://") + ns_support::kAddress + ":" +
                          std::to_string(port) + "/run" + std::to_string(run) + ".ts";
  transport.call("SetAVTransportURI",
                 "<CurrentURI>" + uri + "</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>");
  const std::size_t from = feed.count();
  transport.call("Play", "<Speed>1</Speed>");
  std::this_thread::sleep_for(std::chrono::duration<double>(kServeSeconds + 1));
  transport.call("Stop");
  const auto started = server.started();
  const auto sent = server.sent();
  if (!started || sent.empty()) return figures;
  // What was sent, decoded: each picture's number and where it began.
  const fs::path saved = folder / ("sent-" + std::to_string(run) + ".ts");
  std::ofstream(saved, std::ios::binary)
      .write(stream.bytes.data() + join,
             static_cast<std::streamsize>(std::min(stream.bytes.size() - join,
                                                   sent.back().first + 65536)));
  const DecodedStream decoded = decodeStream(saved.string(), nullptr);
  const auto sentAt = [&](std::size_t offset) {
    std::optional<Clock::time_point> found;
    for (const auto& [start, at] : sent) {
      if (start > offset) break;
      found = at;
    }
    return found;
  };
  std::vector<std::pair<int, Clock::time_point>> sentPictures;
  for (const DecodedPicture& picture : decoded.pictures) {
    if (picture.number < 0 || picture.bytePos < 0) continue;
    if (const auto at = sentAt(static_cast<std::size_t>(picture.bytePos)))
      sentPictures.emplace_back(picture.number, *at);
  }
  const std::vector<ShownPicture> pictures = feed.pictures();
  std::optional<Clock::time_point> firstShown;
  std::vector<double> delays;
  for (std::size_t i = from; i < pictures.size(); ++i) {
    const ShownPicture& shown = pictures[i];
    if (shown.at < *started || shown.number < 0) continue;
    if (!firstShown) firstShown = shown.at;
    if (secondsBetween(*firstShown, shown.at) < kSettleSeconds) continue;
    // The latest sending of this number before it was shown.
    std::optional<Clock::time_point> match;
    for (const auto& [number, at] : sentPictures)
      if (number == shown.number && at <= shown.at) match = at;
    if (match) delays.push_back(secondsBetween(*match, shown.at));
  }
  if (firstShown) figures.firstPicture = secondsBetween(*started, *firstShown);
  figures.matched = static_cast<int>(delays.size());
  if (!delays.empty()) {
    figures.delay = percentile(delays, 0.5);
    figures.spread = percentile(delays, 0.9) - percentile(delays, 0.1);
  }
  return figures;
}

struct Variant {
  std::string name;
  std::string what;
  TimedStream stream;
  std::size_t join = 0;
};

int usage() {
  std::fprintf(stderr,
               "usage: renderer_delay_bench [--runs N] [--keep FOLDER] [--only VARIANT]...\n"
               "                            [--file NAME PATH]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  fs::path kept;
  std::set<std::string> only;
  std::vector<std::pair<std::string, fs::path>> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      if (runs < 1) return usage();
    } else if (arg == "--keep" && i + 1 < argc) {
      kept = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      only.insert(argv[++i]);
    } else if (arg == "--file" && i + 2 < argc) {
      files.emplace_back(argv[i + 1], fs::absolute(argv[i + 2]));
      i += 2;
    } else {
      return usage();
    }
  }
  if (!ns_support::inTestNamespace())
    return bench::runInOwnNamespace("renderer_delay_bench", "MORVEXT_RENDERER_DELAY_BENCH_INSIDE", argc, argv);

  test_support::TempDir dir;
  const fs::path root = kept.empty() ? dir.path() : fs::absolute(kept);
  fs::create_directories(root);
  test_support::PrivateSoundServer sound("bench_tv_speakers", 48000);
  if (!bench::useSoundServer(sound, "renderer_delay_bench")) return 1;

  const std::string uuid = "5a0e3c1e-0000-4000-8000-0000000de1a1";
  TvPictureFeed feed(root / "tv.pipe");
  if (!feed.ready()) return 1;
  auto renderer = startGmediarenderWithVideoPipe(root, "Bench TV (renderer delay)", uuid,
                                                 kRendererPort, feed.videoPipe());

  const auto wanted = [&](const std::string& source) {
    if (only.empty()) return true;
    for (const std::string& name : only)
      if (name.rfind(source, 0) == 0) return true;
    return false;
  };
  std::map<std::string, TimedStream> captures;
  for (const auto& [name, path] : files) {
    TimedStream stream = pacedByPcr(fileBytes(path));
    if (stream.pieces.empty()) return usage();
    captures[name] = std::move(stream);
  }
  for (int rate : {60, 30}) {
    if (!files.empty()) break;
    const std::string name = "ffmpeg" + std::to_string(rate);
    if (!wanted(name)) continue;
    if (auto stream = captureFfmpeg(root, rate)) captures[name] = std::move(*stream);
    else std::fprintf(stderr, "  %s: no capture\n", name.c_str());
  }
  for (int rate : {30, 60}) {
    if (!files.empty()) break;
    const std::string name = rate == 30 ? "morvext" : "morvext60";
    if (!wanted(name)) continue;
    const fs::path film = root / (name + "-film.ts");
    if (!makeNumberedFilm(film, "0x20C030", 60, rate)) return 1;
    if (auto stream = captureMorvext(root / name, film.string(), uuid, feed))
      captures[name] = std::move(*stream);
    else std::fprintf(stderr, "  %s: no capture\n", name.c_str());
  }

  // Each capture as it came, paced by its PCR, and remuxed by ffmpeg's
  // muxer with its defaults and with one option changed at a time.
  const std::vector<std::pair<std::string, std::vector<std::string>>> remuxes = {
      {"remux", {}},
      {"remux-muxdelay0", {"-muxdelay", "0"}},
      {"remux-pes-per-frame", {"-pes_payload_size", "0"}},
      {"remux-pat-at-frames", {"-mpegts_flags", "+pat_pmt_at_frames"}},
  };
  std::vector<Variant> variants;
  for (const auto& [name, capture] : captures) {
    const fs::path captured = root / (name + ".ts");
    save(capture, captured);
    if (files.empty()) variants.push_back({name + "/arrival", "as it came", capture, 0});
    variants.push_back({name + "/pcr", "paced by its PCR", pacedByPcr(capture.bytes), 0});
    for (const auto& [remuxName, options] : remuxes) {
      const auto bytes = remuxed(captured, options, root / (name + "-" + remuxName + ".ts"));
      if (!bytes) continue;
      std::string what;
      for (const std::string& option : options) what += option + " ";
      variants.push_back({name + "/" + remuxName, what.empty() ? "ffmpeg's muxer" : what,
                          pacedByPcr(*bytes), 0});
    }
  }
  std::erase_if(variants, [&](Variant& v) {
    const std::string source = v.name.substr(0, v.name.find('/'));
    if (!only.empty() && !only.contains(v.name) && !only.contains(source)) return true;
    // The join: the first key frame after a few seconds of the stream.
    std::size_t from = 0;
    for (const auto& [offset, due] : v.stream.pieces)
      if (due >= kJoinAfterSeconds) {
        from = offset;
        break;
      }
    const auto join = joinPoint(v.stream.bytes, from / kPacket * kPacket);
    if (!join) {
      std::fprintf(stderr, "  %s: no key frame to join at\n", v.name.c_str());
      return true;
    }
    v.join = *join;
    return false;
  });

  std::printf("renderer delay on gmediarender (sinks in time with the clock), %d runs\n", runs);
  std::printf("%-32s %-28s %s\n", "stream", "", "sent -> shown (median of runs; runs' range)   GET -> first picture");
  int run = 0;
  for (const Variant& variant : variants) {
    std::vector<double> delays, firsts, spreads;
    for (int i = 0; i < runs; ++i) {
      const ServeFigures figures = serveOnce(variant.stream, variant.join, feed, root, ++run);
      if (figures.delay) {
        delays.push_back(*figures.delay);
        spreads.push_back(figures.spread);
      }
      if (figures.firstPicture) firsts.push_back(*figures.firstPicture);
    }
    std::printf("%-32s %-28s ", variant.name.c_str(), variant.what.c_str());
    if (delays.empty()) {
      std::printf("no pictures matched\n");
    } else {
      std::printf("%.3f s (%.3f-%.3f, within a run %.3f; %zu of %d runs)   ", median(delays),
                  *std::min_element(delays.begin(), delays.end()),
                  *std::max_element(delays.begin(), delays.end()), median(spreads), delays.size(),
                  runs);
      if (!firsts.empty())
        std::printf("%.3f s (%.3f-%.3f)", median(firsts),
                    *std::min_element(firsts.begin(), firsts.end()),
                    *std::max_element(firsts.begin(), firsts.end()));
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  renderer.reset();
  return 0;
}
