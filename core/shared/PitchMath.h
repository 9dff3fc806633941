#pragma once

#include "core/shared/TrackerSettings.h"

// The small formulas every note model and every caller shares: from a pitch analysis to a
// fractional MIDI note, whether a frame is sung, a note's velocity, the scale's note, and
// pitch-wheel values both ways. Plain C++: the same expressions, in the same order, wherever
// a note is decided, so the Live, Steady and offline models agree to the last bit.

// Whether an analysis is a sung frame: a pitch was found, clear enough and loud enough.
bool isVoiced (float frequency, float clarity, float level, const TrackerSettings& settings) noexcept;

// The fractional MIDI note of `frequency` (A4 = 440 Hz = 69), shifted by whole octaves.
float noteFromFrequency (float frequency, int octave) noexcept;

// A note's velocity from the voice's RMS level: 20 at silence, 127 from a level of 1/12 up.
int velocityFromLevel (float level) noexcept;

// Snaps a fractional MIDI note to the nearest note of the key and scale (Scale mode,
// exact ties to the lower note) or to the nearest semitone (Chromatic and Free modes,
// halves away from zero). The result is not clamped.
int quantizeNote (float note, const TrackerSettings& settings) noexcept;

// The 14-bit pitch-wheel value for a deviation of `semitones`, clamped to 0..16383.
int bendValue (float semitones, float bendRange) noexcept;

// The deviation in semitones a 14-bit pitch-wheel value (8192 centre) stands for.
float bendSemitones (int value, float bendRange) noexcept;

// The median of values[0 .. count-1] (the mean of the two middle values for an even count),
// reordering them; NaN when count is 0. Never allocates.
float medianInPlace (float* values, int count) noexcept;
