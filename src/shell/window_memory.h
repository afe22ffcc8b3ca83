#pragma once
#include <QByteArray>

// What the shell's window keeps between runs, in "MorvextUI.ini" in the data
// folder: its place, size and state (maximised, full screen), and the zoom of
// the interface.
struct WindowMemory {
  QByteArray geometry;  // QWidget::saveGeometry; empty: never saved
  double zoom = 1.0;
};

WindowMemory loadWindowMemory();
void saveWindowMemory(const WindowMemory& memory);

// The zoom steps of Ctrl+plus and Ctrl+minus: the next step up or down from
// FACTOR, staying within the browser's range.
double nextZoomStep(double factor, bool larger);
