#pragma once

#include <array>

// Every pad-indexed table of the program uses this order.
inline constexpr int numDrumPads = 8;
inline constexpr std::array<const char*, numDrumPads> drumPadNames { "Kick", "Snare", "Hat", "Open Hat",
                                                                      "Tom", "Clap", "Crash", "Ride" };
// General MIDI drum notes.
inline constexpr std::array<int, numDrumPads> drumPadDefaultNotes { 36, 38, 42, 46, 41, 39, 49, 51 };
