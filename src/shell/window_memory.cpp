/*
 * Loads and saves the window's geometry and zoom in an INI file, and steps the zoom through a
 * fixed ascending table. The table's first and last entries bound both the zoom accepted from the
 * file and the result of a step.
 */
#include "shell/window_memory.h"

#include <QSettings>

#include "platform/paths.h"

namespace {

QString memoryPath() { return QString::fromStdString(dataFolderPath()) + "MorvextUI.ini"; }

constexpr double kZoomSteps[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                 1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};

}  // namespace

WindowMemory loadWindowMemory() {
  QSettings settings(memoryPath(), QSettings::IniFormat);
  WindowMemory memory;
  memory.geometry = settings.value("window/geometry").toByteArray();
  bool ok = false;
  const double zoom = settings.value("window/zoom", 1.0).toDouble(&ok);
  // A value that is no number or lies outside 0.25 to 5.0 leaves the default of 1.0.
  if (ok && zoom >= kZoomSteps[0] && zoom <= kZoomSteps[std::size(kZoomSteps) - 1]) memory.zoom = zoom;
  return memory;
}

void saveWindowMemory(const WindowMemory& memory) {
  QSettings settings(memoryPath(), QSettings::IniFormat);
  settings.setValue("window/geometry", memory.geometry);
  settings.setValue("window/zoom", memory.zoom);
}

double nextZoomStep(double factor, bool larger) {
  // Keeps a rounded factor from returning its own step: up from 1.0999 gives 1.25, not 1.1.
  constexpr double kSlack = 0.001;
  if (larger) {
    for (const double step : kZoomSteps) {
      if (step > factor + kSlack) return step;
    }
    return kZoomSteps[std::size(kZoomSteps) - 1];
  }
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
    if (*it < factor - kSlack) return *it;
  }
  return kZoomSteps[0];
}
