#pragma once

#include <cstdint>
#include <vector>

namespace testsignals
{
// A sine of `frequency` Hz.
std::vector<float> sine (double frequency, double sampleRate, int length, float amplitude = 0.5f);

// A voice-like tone: a fundamental with decaying harmonics, optional vibrato (depth in
// semitones at 5.5 Hz), with a short fade in and out.
std::vector<float> voice (double frequency, double sampleRate, int length, float amplitude = 0.3f,
                          double vibratoSemitones = 0.0);

// A melody of voice-like notes (MIDI note numbers, -1 for a rest), each `noteSeconds` long.
std::vector<float> melody (const std::vector<int>& notes, double sampleRate, double noteSeconds,
                           float amplitude = 0.3f);

// Deterministic white noise in [-amplitude, amplitude].
std::vector<float> noise (int length, float amplitude, uint32_t seed = 12345u);

double midiToHz (double note);
} // namespace testsignals
