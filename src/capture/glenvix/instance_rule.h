#pragma once

// At most one Glenvix runs: a new one closes the one before.
enum class EarlierInstance { None, Closed, WouldNotClose };

// Up to ten looks for a control window; each one found is sent a close
// (which returns once it has shut down) and given 1 s to go.
EarlierInstance closeEarlierInstance();
