/*
 * Formats the figures of RunFigures as text on standard output, keeping no state between calls. A
 * figure stays optional until it is turned into text, so one that was not measured shows as a dash
 * or drops its line instead of passing for zero. printRun writes the lines of a single run.
 * printTable builds its rows first, mostly by handing secondsRow or countRow a lambda that picks
 * one figure out of a run, and prints them once all are complete. Judging a figure against its aim
 * is left to the person reading: the aims are plain text and nothing compares them.
 */
#pragma once
// The live-edge bench's output: each run's figures as they come, and at the
// end a table (Markdown) of every run, the median and the aim beside each.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "live_edge_figures.h"

namespace live_edge {

// An unset value and NaN both give the dash, so the NAN that median returns for no values is
// covered too.
inline std::string secondsText(std::optional<double> value) {
  if (!value || std::isnan(*value)) return "—";
  // Values that would round to zero are replaced by 0.0 before formatting: -0.003 gives "0.00 s",
  // while -0.02 keeps its sign as "-0.02 s". Negative values do occur, as in the row that
  // subtracts one lag from another.
  char text[32];
  // No "-0.00".
  std::snprintf(text, sizeof text, "%.2f s", std::fabs(*value) < 0.005 ? 0.0 : *value);
  return text;
}

// A reader with an empty failure must have behindLive set, because that branch dereferences it
// without a check. The failure branch leaves the lag out and gives the byte count instead. Text
// beyond 159 bytes is cut off by snprintf.
inline std::string readerText(const ReaderFigures& reader) {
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

// Each measure prints only if the run has it. The failure comes last and does not suppress the
// rest, so a run that broke off midway still shows what it had measured.
inline void printRun(int number, const RunFigures& run) {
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
    std::printf(
        "  the TV meanwhile: %s behind live before, %s after, longest time between two "
        "pictures %.2f s (%.2f s before them), %s\n",
        secondsText(run.readers->tvBehindBefore).c_str(),
        secondsText(run.readers->tvBehindAfter).c_str(), run.readers->tvLongestGap,
        run.readers->tvLongestGapBefore,
        run.readers->tvPlaying ? "still PLAYING" : "no longer PLAYING");
  }
  if (!run.failure.empty()) std::printf("  failed: %s\n", run.failure.c_str());
  // When standard output is a pipe or a file it is usually buffered in blocks; without the flush a
  // finished run could stay unseen until much later.
  std::fflush(stdout);
}

// One line of the table, already formatted. cells must hold one entry per run, in the order of the
// runs, or the row no longer lines up with the header.
struct Row {
  std::string measure;
  std::vector<std::string> cells;
  std::string median;
  std::string aim;
};

// value is called with each run and returns something that converts to std::optional<double>. A
// run without the figure keeps its column as a dash but stays out of the median: 0.4, nothing and
// 0.6 give a median of 0.50 s, not one pulled down by a zero.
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

// Like secondsRow, but cells are whole numbers without a unit.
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
  // %g keeps a half that an even number of runs can produce: counts 0 and 1 give "0.5". With no
  // values the text is formatted from NAN and then discarded for the dash.
  std::snprintf(text, sizeof text, "%g", median(values));
  row.median = values.empty() ? "—" : text;
  return row;
}

// measures selects the rows; their order is fixed here, and a name not tested for below is
// ignored. introSeconds and readerLimitSeconds only appear in the wording of an aim and a label.
inline void printTable(const std::vector<RunFigures>& runs, const std::set<std::string>& measures,
                       double introSeconds, int readerLimitSeconds) {
  std::vector<Row> rows;
  if (measures.contains("click"))
    rows.push_back(secondsRow(
        "click on a web page → the TV's picture changes", runs,
        [](const RunFigures& r) { return r.click; }, "≤ 0.5 s"));
  if (measures.contains("pause"))
    rows.push_back(secondsRow(
        "Pause on a playing film → the TV's picture stands", runs,
        [](const RunFigures& r) { return r.pause; }, "≤ 0.5 s"));
  if (measures.contains("launch")) {
    rows.push_back(secondsRow(
        "launch of a local film on an idle TV → its first picture on the TV", runs,
        [](const RunFigures& r) {
          // The explicit std::optional<double> gives both branches of the conditional a common
          // type; a bare double and std::nullopt would not compile.
          return r.launch ? std::optional<double>(r.launch->seconds) : std::nullopt;
        },
        "≤ 5 s"));
    char aim[64];
    std::snprintf(aim, sizeof aim, "≥ %.1f s (the whole intro)", introSeconds);
    rows.push_back(secondsRow(
        "… intro shown before the film's first picture", runs,
        [](const RunFigures& r) {
          return r.launch ? std::optional<double>(r.launch->introShown) : std::nullopt;
        },
        aim));
  }
  if (measures.contains("second")) {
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
  if (measures.contains("readers")) {
    // Gives the largest figure among a run's readers, or nothing if one of them lacks it, so the
    // remaining reader cannot stand for both. Starting from the first value rather than 0 keeps
    // negative lags right: -0.3 and -0.1 give -0.1.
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
    // measured counts only runs that have reader figures. Three runs, one without readers, one
    // with errors "0, 2" and one with "0, 0", end as "1 of 2 runs clean".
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
    // The median column carries this tally, since the cells are lists and may hold failure texts.
    errors.median = std::to_string(clean) + " of " + std::to_string(measured) + " runs clean";
    rows.push_back(errors);
    rows.push_back(secondsRow(
        "… stream read in " + std::to_string(readerLimitSeconds) + " s (the less of the two)", runs,
        [](const RunFigures& r) -> std::optional<double> {
          // The check for an empty list must come before front(), which is undefined on an empty
          // vector. A failed reader counts with whatever it did read: 6.0 and 2.5 give 2.5.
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
    // Positive when the TV fell further behind: 1.20 before and 1.50 after give 0.30 s. Both ends
    // are needed, otherwise the cell is a dash.
    rows.push_back(secondsRow(
        "… the TV's lag behind live after them minus before", runs,
        [](const RunFigures& r) -> std::optional<double> {
          if (!r.readers || !r.readers->tvBehindBefore || !r.readers->tvBehindAfter)
            return std::nullopt;
          return *r.readers->tvBehindAfter - *r.readers->tvBehindBefore;
        },
        "0 s"));
    // The flag becomes 1 or 0 so that countRow can take it; a run without reader figures gets a
    // dash, not a 0.
    rows.push_back(countRow(
        "… the TV still PLAYING after them (1 yes, 0 no)", runs,
        [](const RunFigures& r) {
          return r.readers ? std::optional<double>(r.readers->tvPlaying ? 1 : 0) : std::nullopt;
        },
        "1"));
  }

  std::printf("\n| measure |");
  for (std::size_t i = 1; i <= runs.size(); ++i) std::printf(" run %zu |", i);
  // Ends the header and opens the separator line, which needs as many columns as the header: the
  // measure, one per run, the median and the aim, so five for two runs.
  std::printf(" median | aim |\n|---|");
  for (std::size_t i = 0; i < runs.size(); ++i) std::printf("---|");
  std::printf("---|---|\n");
  for (const Row& row : rows) {
    std::printf("| %s |", row.measure.c_str());
    for (const std::string& cell : row.cells) std::printf(" %s |", cell.c_str());
    std::printf(" %s | %s |\n", row.median.c_str(), row.aim.c_str());
  }
}

}  // namespace live_edge
