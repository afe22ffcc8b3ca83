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
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop_support.h"
#include "dlna/namespace_support.h"
#include "e2e/dlna/morvext_program.h"
#include "e2e/dlna/renderer_peers.h"
#include "live_edge_media.h"
#include "live_stream_reader.h"
#include "page_server.h"
#include "renderer_bench.h"
#include "stream_analysis.h"
#include "test_support.h"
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

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}
double secondsBetween(WallClock::time_point from, WallClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// What the lower half of a picture shows.
bool isGreenFilm(const ShownPicture& p) { return p.u < 110 && p.v < 100; }
bool isMagentaFilm(const ShownPicture& p) { return p.u > 145 && p.v > 150; }
bool isOrangePage(const ShownPicture& p) { return p.u < 110 && p.v > 150; }
bool isCyanPage(const ShownPicture& p) { return p.u > 145 && p.v < 100; }
// The intro's dark blue title.
bool isIntro(const ShownPicture& p) { return p.u > 140 && p.v >= 100 && p.v <= 135 && p.y < 120; }

double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// How far behind the page's clock the pictures of the page shown between
// FROM and TO were, the median; none when none carried a readable clock.
std::optional<double> tvBehindLive(const std::vector<ShownPicture>& pictures, Clock::time_point from,
                                   Clock::time_point to) {
  std::vector<double> behind;
  for (const ShownPicture& p : pictures) {
    if (p.at < from || p.at > to || p.number < 0 || !(isOrangePage(p) || isCyanPage(p))) continue;
    behind.push_back(secondsBetween(pageTimeOf(p.number, p.wallAt), p.wallAt));
  }
  if (behind.empty()) return std::nullopt;
  return median(behind);
}

struct LaunchFigures {
  double seconds = 0;
  double introShown = 0;  // seconds of intro pictures shown before the film
};

struct SecondTileFigures {
  double seconds = 0;
  int newTransportUris = 0;
};

struct ReaderFigures {
  std::string failure;  // empty when it read and decoded
  std::size_t bytes = 0;
  double streamSeconds = 0;
  double readSeconds = 0;
  int errors = 0;       // out of step, counters skipped, decoder errors
  std::optional<double> behindLive;  // at the end of its read
};

struct ReadersFigures {
  std::vector<ReaderFigures> readers;
  std::optional<double> tvBehindBefore, tvBehindAfter;
  double tvLongestGap = 0;  // between two pictures on the TV while they read
  double tvLongestGapBefore = 0;  // the same for as long before them
  bool tvPlaying = false;   // the renderer still PLAYING after them
};

struct RunFigures {
  std::string failure;
  std::optional<LaunchFigures> launch;
  std::optional<double> pause;
  std::optional<SecondTileFigures> second;
  std::optional<double> click;
  std::optional<ReadersFigures> readers;
};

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
    feed_.waitUntil([](const std::vector<ShownPicture>& pictures) {
      std::size_t moving = 0;
      for (auto it = pictures.rbegin(); it != pictures.rend() && isGreenFilm(*it); ++it) ++moving;
      return moving >= 45;
    }, Clock::now() + 20s);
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
    WsClient control(morvext_->websocketPort(), "morvext-browsercontrol-protocol");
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

  // The longest time between two pictures shown from FROM to TO (the whole
  // time when none was).
  static double longestGap(const std::vector<ShownPicture>& pictures, Clock::time_point from,
                           Clock::time_point to) {
    double longest = 0;
    Clock::time_point previous = from;
    for (const ShownPicture& p : pictures) {
      if (p.at < from || p.at > to) continue;
      longest = std::max(longest, secondsBetween(previous, p.at));
      previous = p.at;
    }
    return std::max(longest, secondsBetween(previous, to));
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
    auto second = std::async(std::launch::async, readLiveStream, port, path,
                             kReaderStreamSeconds, kReaderLimit);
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

// ---- printing ----

std::string secondsText(std::optional<double> value) {
  if (!value || std::isnan(*value)) return "—";
  char text[32];
  // No "-0.00".
  std::snprintf(text, sizeof text, "%.2f s", std::fabs(*value) < 0.005 ? 0.0 : *value);
  return text;
}

std::string readerText(const ReaderFigures& reader) {
  char text[160];
  if (!reader.failure.empty()) {
    std::snprintf(text, sizeof text, "%s (%zu bytes, %.1f s of stream in %.1f s, %d errors)",
                  reader.failure.c_str(), reader.bytes, reader.streamSeconds, reader.readSeconds,
                  reader.errors);
  } else {
    std::snprintf(text, sizeof text, "%.1f s of stream in %.1f s, %d errors, %.2f s behind live",
                  reader.streamSeconds, reader.readSeconds, reader.errors, *reader.behindLive);
  }
  return text;
}

void printRun(int number, const RunFigures& run) {
  std::printf("run %d:\n", number);
  if (run.launch)
    std::printf("  launch -> the film's first picture %s (intro shown %.2f s before it)\n",
                secondsText(run.launch->seconds).c_str(), run.launch->introShown);
  if (run.pause) std::printf("  pause -> the picture stands %s\n", secondsText(run.pause).c_str());
  if (run.second)
    std::printf("  second tile -> its first picture %s, %d new SetAVTransportURI\n",
                secondsText(run.second->seconds).c_str(), run.second->newTransportUris);
  if (run.click) std::printf("  click -> the picture changes %s\n", secondsText(run.click).c_str());
  if (run.readers) {
    for (std::size_t i = 0; i < run.readers->readers.size(); ++i)
      std::printf("  reader %zu: %s\n", i + 1, readerText(run.readers->readers[i]).c_str());
    std::printf("  the TV meanwhile: %s behind live before, %s after, longest time between two "
                "pictures %.2f s (%.2f s before them), %s\n",
                secondsText(run.readers->tvBehindBefore).c_str(),
                secondsText(run.readers->tvBehindAfter).c_str(), run.readers->tvLongestGap,
                run.readers->tvLongestGapBefore,
                run.readers->tvPlaying ? "still PLAYING" : "no longer PLAYING");
  }
  if (!run.failure.empty()) std::printf("  failed: %s\n", run.failure.c_str());
  std::fflush(stdout);
}

struct Row {
  std::string measure;
  std::vector<std::string> cells;
  std::string median;
  std::string aim;
};

template <typename Value>
Row secondsRow(const std::string& measure, const std::vector<RunFigures>& runs, Value value,
               const std::string& aim) {
  Row row{measure, {}, "", aim};
  std::vector<double> values;
  for (const RunFigures& run : runs) {
    const std::optional<double> figure = value(run);
    row.cells.push_back(secondsText(figure));
    if (figure) values.push_back(*figure);
  }
  row.median = values.empty() ? "—" : secondsText(median(values));
  return row;
}

template <typename Value>
Row countRow(const std::string& measure, const std::vector<RunFigures>& runs, Value value,
             const std::string& aim) {
  Row row{measure, {}, "", aim};
  std::vector<double> values;
  for (const RunFigures& run : runs) {
    const std::optional<double> figure = value(run);
    row.cells.push_back(figure ? std::to_string(static_cast<int>(*figure)) : "—");
    if (figure) values.push_back(*figure);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%g", median(values));
  row.median = values.empty() ? "—" : text;
  return row;
}

void printTable(const std::vector<RunFigures>& runs, const Shared& shared) {
  std::vector<Row> rows;
  if (shared.wants("click"))
    rows.push_back(secondsRow("click on a web page → the TV's picture changes", runs,
                              [](const RunFigures& r) { return r.click; }, "≤ 0.5 s"));
  if (shared.wants("pause"))
    rows.push_back(secondsRow("Pause on a playing film → the TV's picture stands", runs,
                              [](const RunFigures& r) { return r.pause; }, "≤ 0.5 s"));
  if (shared.wants("launch")) {
    rows.push_back(secondsRow(
        "launch of a local film on an idle TV → its first picture on the TV", runs,
        [](const RunFigures& r) {
          return r.launch ? std::optional<double>(r.launch->seconds) : std::nullopt;
        },
        "≤ 5 s"));
    char aim[64];
    std::snprintf(aim, sizeof aim, "≥ %.1f s (the whole intro)", shared.introSeconds);
    rows.push_back(secondsRow(
        "… intro shown before the film's first picture", runs,
        [](const RunFigures& r) {
          return r.launch ? std::optional<double>(r.launch->introShown) : std::nullopt;
        },
        aim));
  }
  if (shared.wants("second")) {
    rows.push_back(secondsRow(
        "a second tile on a TV already playing → its first picture", runs,
        [](const RunFigures& r) {
          return r.second ? std::optional<double>(r.second->seconds) : std::nullopt;
        },
        "≤ 1 s"));
    rows.push_back(countRow(
        "… SetAVTransportURI the renderer received for it", runs,
        [](const RunFigures& r) {
          return r.second ? std::optional<double>(r.second->newTransportUris) : std::nullopt;
        },
        "none"));
  }
  if (shared.wants("readers")) {
    const auto worst = [](const RunFigures& r, auto figure) -> std::optional<double> {
      if (!r.readers) return std::nullopt;
      std::optional<double> result;
      for (const ReaderFigures& reader : r.readers->readers) {
        const std::optional<double> value = figure(reader);
        if (!value) return std::nullopt;
        result = std::max(result.value_or(*value), *value);
      }
      return result;
    };
    // Each reader's errors, or why it gave no stream; clean when none.
    Row errors{"two more readers of one output: errors (each)", {}, "", "none"};
    int clean = 0, measured = 0;
    for (const RunFigures& r : runs) {
      if (!r.readers) {
        errors.cells.push_back("—");
        continue;
      }
      ++measured;
      std::string cell;
      bool none = true;
      for (const ReaderFigures& reader : r.readers->readers) {
        if (!cell.empty()) cell += ", ";
        cell += reader.failure.empty() ? std::to_string(reader.errors) : reader.failure;
        none = none && reader.failure.empty() && reader.errors == 0;
      }
      clean += none ? 1 : 0;
      errors.cells.push_back(cell);
    }
    errors.median = std::to_string(clean) + " of " + std::to_string(measured) + " runs clean";
    rows.push_back(errors);
    rows.push_back(secondsRow(
        "… stream read in " + std::to_string(kReaderLimit.count()) + " s (the less of the two)",
        runs,
        [](const RunFigures& r) -> std::optional<double> {
          if (!r.readers || r.readers->readers.empty()) return std::nullopt;
          double least = r.readers->readers.front().streamSeconds;
          for (const ReaderFigures& reader : r.readers->readers)
            least = std::min(least, reader.streamSeconds);
          return least;
        },
        "6 s each"));
    rows.push_back(secondsRow(
        "… behind live at the end of the read (the worse of the two)", runs,
        [&](const RunFigures& r) {
          return worst(r, [](const ReaderFigures& reader) { return reader.behindLive; });
        },
        "≤ 0.5 s"));
    rows.push_back(secondsRow(
        "… the TV itself behind live (the page's clock) before them", runs,
        [](const RunFigures& r) { return r.readers ? r.readers->tvBehindBefore : std::nullopt; },
        "—"));
    rows.push_back(secondsRow(
        "… the TV meanwhile: longest time between two of its pictures", runs,
        [](const RunFigures& r) {
          return r.readers ? std::optional<double>(r.readers->tvLongestGap) : std::nullopt;
        },
        "as before them"));
    rows.push_back(secondsRow(
        "… the same for as long before them", runs,
        [](const RunFigures& r) {
          return r.readers ? std::optional<double>(r.readers->tvLongestGapBefore) : std::nullopt;
        },
        ""));
    rows.push_back(secondsRow(
        "… the TV's lag behind live after them minus before", runs,
        [](const RunFigures& r) -> std::optional<double> {
          if (!r.readers || !r.readers->tvBehindBefore || !r.readers->tvBehindAfter)
            return std::nullopt;
          return *r.readers->tvBehindAfter - *r.readers->tvBehindBefore;
        },
        "0 s"));
    rows.push_back(countRow(
        "… the TV still PLAYING after them (1 yes, 0 no)", runs,
        [](const RunFigures& r) {
          return r.readers ? std::optional<double>(r.readers->tvPlaying ? 1 : 0) : std::nullopt;
        },
        "1"));
  }

  std::printf("\n| measure |");
  for (std::size_t i = 1; i <= runs.size(); ++i) std::printf(" run %zu |", i);
  std::printf(" median | aim |\n|---|");
  for (std::size_t i = 0; i < runs.size(); ++i) std::printf("---|");
  std::printf("---|---|\n");
  for (const Row& row : rows) {
    std::printf("| %s |", row.measure.c_str());
    for (const std::string& cell : row.cells) std::printf(" %s |", cell.c_str());
    std::printf(" %s | %s |\n", row.median.c_str(), row.aim.c_str());
  }
}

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
  std::fprintf(stderr, "usage: live_edge_bench [--runs N] [--only NAME]... [--keep FOLDER]\n"
                       "  FOLDER keeps every run's logs and streams\n  NAME: ");
  for (const std::string& name : kMeasureNames) std::fprintf(stderr, "%s ", name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

// Outside the bench's namespace the program runs itself again inside one
// that tests/run_in_namespace.sh makes and removes.
int runInOwnNamespace(int argc, char** argv) {
  if (getenv("MORVEXT_LIVE_EDGE_BENCH_INSIDE")) {
    std::fprintf(stderr, "live_edge_bench: the namespace it was started in is not usable\n");
    return 1;
  }
  setenv("MORVEXT_LIVE_EDGE_BENCH_INSIDE", "1", 1);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string script = std::string(MORVEXT_SOURCE_DIR) + "/tests/run_in_namespace.sh";
  std::vector<char*> args = {const_cast<char*>("sh"), const_cast<char*>(script.c_str()),
                             const_cast<char*>(self.c_str())};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("sh", args.data());
  std::perror("live_edge_bench: sh");
  return 1;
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
  if (!ns_support::inTestNamespace()) return runInOwnNamespace(argc, argv);

  test_support::TempDir dir;
  shared.root = kept.empty() ? dir.path() : fs::absolute(kept);
  fs::create_directories(shared.root);
  test_support::PrivateSoundServer sound("bench_tv_speakers", 48000);
  if (!sound.ready()) {
    std::fprintf(stderr, "live_edge_bench: pulseaudio did not start\n");
    return 1;
  }
  setenv("PULSE_SERVER", ("unix:" + sound.folder() + "/pulse/native").c_str(), 1);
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
  shared.introSeconds = introSecondsOf(fs::path(MORVEXT_PROGRAM_DIR) / "Video" / "intro.ts",
                                       shared.root);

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
  printTable(figures, shared);
  return 0;
}
