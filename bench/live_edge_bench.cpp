// The TV at the live edge: the staged Morvext and a real gmediarender whose
// sinks keep the clock (it shows pictures in real time, as a TV does), in a
// network namespace the bench makes for itself (tests/run_in_namespace.sh)
// with a private sound server. Each run starts both afresh and measures, in
// this order:
//   launch  a local film on the idle TV -> its first picture there, and
//           whether the whole intro was shown before it
//   pause   "cmd=vlcPAUSE" on that film, whose picture moves every frame
//           -> the TV's picture stands
//   second  a second film on the TV already playing -> its first picture,
//           and the SetAVTransportURI actions the renderer got for it
//   click   a click through the browser-control channel on a web page that
//           changes its whole colour -> the TV's picture changes
//   readers two more readers of the output for 6 s of stream each while the
//           TV plays the page: errors, how far behind live (the page's own
//           clock in its pictures), and whether the TV went on undisturbed
// and at the end prints a table of every run's figures, their median and
// the aim beside each.
// Usage: live_edge_bench [--runs N] [--only launch|pause|second|click|readers]...
//                        [--keep FOLDER]   (the runs' logs, pictures and streams stay there)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop_support.h"
#include "dlna/namespace_support.h"
#include "e2e/dlna/morvext_program.h"
#include "e2e/dlna/renderer_peers.h"
#include "live_edge_figures.h"
#include "live_edge_media.h"
#include "live_edge_table.h"
#include "live_stream_reader.h"
#include "own_namespace.h"
#include "page_server.h"
#include "renderer_bench.h"
#include "stream_analysis.h"
#include "test_support.h"
#include "bench_speakers.h"
#include "tv_picture_feed.h"
#include "ws_client.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e_dlna;
using namespace live_edge;
using namespace std::chrono_literals;

constexpr int kRendererPort = 49560;  // plus the run's number: a fresh port each run
constexpr int kFilmSeconds = 60;
constexpr double kFramePeriod = 1.0 / 30;
constexpr double kReaderStreamSeconds = 6.0;
constexpr auto kReaderLimit = 20s;
// A picture stands once it has not changed for this long.
constexpr auto kStandingFor = 1500ms;
const std::vector<std::string> kMeasureNames = {"launch", "pause", "second", "click", "readers"};

// What the lower half of a picture shows.
bool isGreenFilm(const ShownPicture& p) { return p.u < 110 && p.v < 100; }
bool isMagentaFilm(const ShownPicture& p) { return p.u > 145 && p.v > 150; }
bool isOrangePage(const ShownPicture& p) { return p.u < 110 && p.v > 150; }
bool isCyanPage(const ShownPicture& p) { return p.u > 145 && p.v < 100; }
// The intro's dark blue title.
bool isIntro(const ShownPicture& p) { return p.u > 140 && p.v >= 100 && p.v <= 135 && p.y < 120; }

// How far behind the page's clock the pictures of the page shown between
// FROM and TO were, the median; none when none carried a readable clock.
std::optional<double> tvBehindLive(const std::vector<ShownPicture>& pictures,
                                   Clock::time_point from, Clock::time_point to) {
  std::vector<double> behind;
  for (const ShownPicture& p : pictures) {
    if (p.at < from || p.at > to || p.number < 0 || !(isOrangePage(p) || isCyanPage(p))) continue;
    behind.push_back(secondsBetween(pageTimeOf(p.number, p.wallAt), p.wallAt));
  }
  if (behind.empty()) return std::nullopt;
  return median(behind);
}
struct Shared {
  fs::path root;
  std::string greenFilm, magentaFilm;
  double introSeconds = 3.0;
  test_support::PageServer* pages = nullptr;
  std::set<std::string> measures;
  bool wants(const std::string& name) const { return measures.contains(name); }
};

// One run: a fresh Morvext and a fresh renderer.
class Run {
 public:
  Run(const Shared& shared, int number)
      : shared_(shared),
        root_(madeFolder(shared.root / ("run-" + std::to_string(number)))),
        uuid_("5a0e3c1e-0000-4000-8000-0000000be2" + std::to_string(10 + number % 90)),
        port_(kRendererPort + number),
        feed_(root_ / "tv.pipe"),
        transport_(gmediarenderTransport(port_)) {
    morvext_ = std::make_unique<MorvextProgram>(root_ / "morvext");
    renderer_ = startGmediarenderWithVideoPipe(root_, "Bench TV (live edge)", uuid_, port_,
                                               feed_.videoPipe());
  }
  ~Run() {
    writePictureList();
    renderer_.reset();
    morvext_->process().stop(20s);
  }

  RunFigures measure() {
    RunFigures figures;
    if (!feed_.ready()) return failed(figures, "the picture pipe could not be made");
    if (!renderer_bench::rendererListed(*morvext_, uuid_))
      return failed(figures, "the renderer was not listed");
    const bool films = shared_.wants("launch") || shared_.wants("pause") || shared_.wants("second");
    if (films) {
      figures.launch = launchFilm();
      if (!figures.launch) return failed(figures, "the film's first picture did not come");
      if (shared_.wants("pause")) figures.pause = pauseFilm();
      if (shared_.wants("second")) {
        figures.second = secondTile();
        if (!figures.second) return failed(figures, "the second film's picture did not come");
      }
      if (!shared_.wants("launch")) figures.launch.reset();
    }
    if (shared_.wants("click") || shared_.wants("readers")) {
      if (!launchPage()) return failed(figures, "the page's picture did not come");
      if (shared_.wants("click")) figures.click = click();
      if (shared_.wants("readers")) figures.readers = readers();
    }
    morvext_->command(stopText(uuid_));
    return figures;
  }

  // Every picture the TV showed: seconds from the first, the lower half's
  // mean Y, U and V, and the number in its bars.
  void writePictureList() const {
    std::ofstream list(root_ / "tv-pictures.txt");
    const std::vector<ShownPicture> pictures = feed_.pictures();
    for (const ShownPicture& p : pictures) {
      char line[96];
      std::snprintf(line, sizeof line, "%9.3f %5.1f %5.1f %5.1f %5d\n",
                    secondsBetween(pictures.front().at, p.at), p.y, p.u, p.v, p.number);
      list << line;
    }
  }

 private:
  static fs::path madeFolder(const fs::path& folder) {
    fs::create_directories(folder / "morvext");
    return folder;
  }

  RunFigures& failed(RunFigures& figures, const std::string& why) {
    figures.failure = why;
    const std::string log = morvext_->logText();
    std::fprintf(stderr, "  %s; the end of morvext.log:\n%s\n", why.c_str(),
                 log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
    return figures;
  }

  std::optional<LaunchFigures> launchFilm() {
    const std::size_t from = feed_.count();
    const auto launched = Clock::now();
    if (morvext_->command(launchText(shared_.greenFilm, uuid_)) != "OK") return std::nullopt;
    const auto film = feed_.waitFor(from, isGreenFilm, launched + 60s);
    if (!film) return std::nullopt;
    const std::vector<ShownPicture> pictures = feed_.pictures();
    LaunchFigures figures;
    figures.seconds = secondsBetween(launched, pictures[*film].at);
    std::optional<std::size_t> firstIntro, lastIntro;
    for (std::size_t i = from; i < *film; ++i) {
      if (!isIntro(pictures[i])) continue;
      if (!firstIntro) firstIntro = i;
      lastIntro = i;
    }
    if (firstIntro)
      figures.introShown =
          secondsBetween(pictures[*firstIntro].at, pictures[*lastIntro].at) + kFramePeriod;
    return figures;
  }

  // Once the film has moved on the TV for a while: the command, then the
  // time to the first picture of the run that no longer changes.
  std::optional<double> pauseFilm() {
    feed_.waitUntil(
        [](const std::vector<ShownPicture>& pictures) {
          std::size_t moving = 0;
          for (auto it = pictures.rbegin(); it != pictures.rend() && isGreenFilm(*it); ++it)
            ++moving;
          return moving >= 45;
        },
        Clock::now() + 20s);
    std::size_t from = 0;
    auto sent = Clock::now();
    for (int attempt = 0; attempt < 50; ++attempt) {
      from = feed_.count();
      sent = Clock::now();
      const std::string answer = morvext_->command("cmd=vlcPAUSE");
      if (answer == "OK") break;
      if (answer != "INHEADER") return std::nullopt;
      std::this_thread::sleep_for(100ms);
    }
    const auto deadline = sent + 30s;
    // The last picture from the command on whose number differs from the
    // one before it.
    const auto lastChange = [from](const std::vector<ShownPicture>& pictures) {
      std::optional<std::size_t> changed;
      int previous = -1;
      for (std::size_t i = from > 0 ? from - 1 : 0; i < pictures.size(); ++i) {
        if (pictures[i].number < 0) continue;
        if (pictures[i].number != previous) changed = i;
        previous = pictures[i].number;
      }
      return changed;
    };
    for (;;) {
      const std::vector<ShownPicture> pictures = feed_.pictures();
      const std::optional<std::size_t> changed = lastChange(pictures);
      const auto standsFrom = changed ? pictures[*changed].at : Clock::now();
      if (changed && Clock::now() >= standsFrom + kStandingFor)
        return std::max(0.0, secondsBetween(sent, standsFrom));
      if (Clock::now() >= deadline) return std::nullopt;
      // Until a picture changes again, or this one has stood long enough.
      feed_.waitUntil(
          [&](const std::vector<ShownPicture>& now) { return lastChange(now) != changed; },
          std::min(standsFrom + kStandingFor, deadline));
    }
  }

  int transportUrisReceived() const {
    const std::string log = fileText((root_ / "gmediarender.log").string());
    int count = 0;
    for (std::size_t at = log.find(kSetUriLogText); at != std::string::npos;
         at = log.find(kSetUriLogText, at + 1))
      ++count;
    return count;
  }

  std::optional<SecondTileFigures> secondTile() {
    const int urisBefore = transportUrisReceived();
    const std::size_t from = feed_.count();
    const auto launched = Clock::now();
    if (morvext_->command(launchText(shared_.magentaFilm, uuid_)) != "OK") return std::nullopt;
    const auto shown = feed_.waitFor(from, isMagentaFilm, launched + 60s);
    if (!shown) return std::nullopt;
    SecondTileFigures figures;
    figures.seconds = secondsBetween(launched, feed_.pictures()[*shown].at);
    // Actions that come just after the picture still count.
    std::this_thread::sleep_for(1s);
    figures.newTransportUris = transportUrisReceived() - urisBefore;
    return figures;
  }

  bool launchPage() {
    const std::size_t from = feed_.count();
    const auto launched = Clock::now();
    if (morvext_->command(webLaunchText(shared_.pages->address("/live.html"), uuid_)) != "OK")
      return false;
    const auto shown = feed_.waitFor(
        from, [](const ShownPicture& p) { return isOrangePage(p) && p.number >= 0; },
        launched + 90s);
    if (!shown) return false;
    // Settled: a few seconds of the page.
    std::this_thread::sleep_for(3s);
    return true;
  }

  std::optional<double> click() {
    WsClient control(morvext_->websocketPort(), "morvext-browsercontrol-protocol",
                     tokenHandshake(morvext_->accessToken()));
    if (!control.connect()) return std::nullopt;
    const std::size_t from = feed_.count();
    const auto clicked = Clock::now();
    // A move, a press and a release, as the interface sends them ("x" is
    // the first byte the server drops).
    for (const char* message : {"xmouse:640,600,0", "xmouse:640,600,1", "xmouse:640,600,0"})
      if (!control.send(message)) return std::nullopt;
    const auto changed = feed_.waitFor(from, isCyanPage, clicked + 30s);
    if (!changed) return std::nullopt;
    return secondsBetween(clicked, feed_.pictures()[*changed].at);
  }

  ReaderFigures readerFigures(const StreamRead& read, int index) const {
    ReaderFigures figures;
    figures.bytes = read.bytes.size();
    figures.streamSeconds = read.streamSeconds;
    figures.readSeconds = read.readSeconds;
    if (read.status != 200 && read.status != 206) {
      figures.failure = read.status == 0 ? "no answer" : "HTTP " + std::to_string(read.status);
      return figures;
    }
    if (read.wholeBytes == 0) {
      figures.failure = "no whole picture";
      return figures;
    }
    const fs::path saved = root_ / ("reader-" + std::to_string(index) + ".ts");
    std::ofstream(saved, std::ios::binary)
        .write(read.bytes.data(), static_cast<std::streamsize>(read.wholeBytes));
    const DecodedStream decoded = decodeStream(saved.string(), nullptr);
    figures.errors = read.lostSync + read.continuityErrors + decoded.decodeErrors;
    if (!decoded.opened) {
      figures.failure = "does not decode";
      return figures;
    }
    // Behind live in its last second of reading.
    std::optional<WallClock::time_point> last;
    std::vector<std::pair<WallClock::time_point, double>> behind;
    for (const DecodedPicture& picture : decoded.pictures) {
      if (picture.number < 0 || picture.bytePos < 0) continue;
      const auto arrived = read.arrivalOf(static_cast<std::size_t>(picture.bytePos));
      if (!arrived) continue;
      behind.emplace_back(*arrived, secondsBetween(pageTimeOf(picture.number, *arrived), *arrived));
      last = std::max(last.value_or(*arrived), *arrived);
    }
    std::vector<double> lastSecond;
    for (const auto& [at, seconds] : behind)
      if (*last - at <= 1s) lastSecond.push_back(seconds);
    if (!lastSecond.empty()) figures.behindLive = median(lastSecond);
    if (!figures.behindLive) figures.failure = "no picture of the page";
    return figures;
  }

  ReadersFigures readers() {
    ReadersFigures figures;
    const std::string uri = transport_.currentUri();
    const std::string prefix = std::string("http://") + ns_support::kAddress + ":";
    const auto slash = uri.find('/', prefix.size());
    if (uri.rfind(prefix, 0) != 0 || slash == std::string::npos) {
      ReaderFigures none;
      none.failure = "no stream address: " + uri;
      figures.readers.assign(2, none);
      return figures;
    }
    const int port = std::atoi(uri.c_str() + prefix.size());
    const std::string path = uri.substr(slash);
    const auto before = Clock::now();
    figures.tvBehindBefore = tvBehindLive(feed_.pictures(), before - 2s, before);
    auto first = std::async(std::launch::async, readLiveStream, port, path, kReaderStreamSeconds,
                            kReaderLimit);
    auto second = std::async(std::launch::async, readLiveStream, port, path, kReaderStreamSeconds,
                             kReaderLimit);
    const StreamRead reads[2] = {first.get(), second.get()};
    const auto after = Clock::now();
    std::this_thread::sleep_for(1s);
    const std::vector<ShownPicture> pictures = feed_.pictures();
    figures.tvBehindAfter = tvBehindLive(pictures, after - 2s, after + 1s);
    figures.tvLongestGap = longestGap(pictures, before, after);
    figures.tvLongestGapBefore = longestGap(pictures, before - (after - before), before);
    figures.tvPlaying = transport_.state() == "PLAYING";
    for (int i = 0; i < 2; ++i) figures.readers.push_back(readerFigures(reads[i], i + 1));
    return figures;
  }

  // What gmediarender logs for each SetAVTransportURI it is sent.
  static constexpr const char* kSetUriLogText = "] Set uri to '";

  const Shared& shared_;
  fs::path root_;
  std::string uuid_;
  int port_;
  TvPictureFeed feed_;
  AvTransport transport_;
  std::unique_ptr<MorvextProgram> morvext_;
  std::unique_ptr<PeerProcess> renderer_;
};
// ---- set-up ----

double introSecondsOf(const fs::path& intro, const fs::path& scratch) {
  const fs::path out = scratch / "ffprobe.out";
  runToEnd({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
            "default=noprint_wrappers=1:nokey=1", intro.string()},
           out.string());
  const double seconds = std::atof(fileText(out.string()).c_str());
  return seconds > 0 ? seconds : 3.0;
}

int usage() {
  std::fprintf(stderr,
               "usage: live_edge_bench [--runs N] [--only NAME]... [--keep FOLDER]\n"
               "  FOLDER keeps every run's logs and streams\n  NAME: ");
  for (const std::string& name : kMeasureNames) std::fprintf(stderr, "%s ", name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  Shared shared;
  fs::path kept;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      if (runs < 1) return usage();
    } else if (arg == "--keep" && i + 1 < argc) {
      kept = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      const std::string name = argv[++i];
      if (std::find(kMeasureNames.begin(), kMeasureNames.end(), name) == kMeasureNames.end())
        return usage();
      shared.measures.insert(name);
    } else {
      return usage();
    }
  }
  if (shared.measures.empty()) shared.measures.insert(kMeasureNames.begin(), kMeasureNames.end());
  if (!ns_support::inTestNamespace())
    return bench::runInOwnNamespace("live_edge_bench", "MORVEXT_LIVE_EDGE_BENCH_INSIDE", argc, argv);

  test_support::TempDir dir;
  shared.root = kept.empty() ? dir.path() : fs::absolute(kept);
  fs::create_directories(shared.root);
  test_support::PrivateSoundServer sound("bench_tv_speakers", 48000);
  if (!bench::useSoundServer(sound, "live_edge_bench")) return 1;
  test_support::PageServer pages;
  pages.setPage("/live.html", timeCodedPage());
  shared.pages = &pages;
  shared.greenFilm = (shared.root / "green-film.ts").string();
  shared.magentaFilm = (shared.root / "magenta-film.ts").string();
  if (!makeNumberedFilm(shared.greenFilm, "0x20C030", kFilmSeconds) ||
      !makeNumberedFilm(shared.magentaFilm, "0xC020C0", kFilmSeconds)) {
    std::fprintf(stderr, "live_edge_bench: ffmpeg could not make the films\n");
    return 1;
  }
  shared.introSeconds =
      introSecondsOf(fs::path(MORVEXT_PROGRAM_DIR) / "Video" / "intro.ts", shared.root);

  std::printf("live edge on gmediarender (sinks in time with the clock), %d runs\n", runs);
  std::vector<RunFigures> figures;
  for (int number = 1; number <= runs; ++number) {
    const auto started = Clock::now();
    {
      Run run(shared, number);
      figures.push_back(run.measure());
    }
    printRun(number, figures.back());
    std::printf("  (the run took %.0f s)\n", secondsBetween(started, Clock::now()));
  }
  printTable(figures, shared.measures, shared.introSeconds, static_cast<int>(kReaderLimit.count()));
  return 0;
}
