#pragma once

#include <cstdint>
#include <string>
#include <utility>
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

// Beatbox-like hits, each about 120 ms: a low "kick" thump (a falling sine around 60 Hz),
// a bright "hat" (decaying high-passed noise) and a single-sample click.
std::vector<float> thump (double sampleRate, float amplitude = 0.8f, uint32_t seed = 1u);
std::vector<float> hiss (double sampleRate, float amplitude = 0.5f, uint32_t seed = 2u);

// Silence of `length` samples with `hit` added at each of the given positions.
std::vector<float> placeHits (int length, const std::vector<std::pair<int, std::vector<float>>>& hits);

// A beatbox take: kicks ('k', thumps) and hats (any other letter, hisses) 200 ms apart in the
// given order, each a little louder or softer than the last, after 4000 samples of silence.
std::vector<float> beatbox (const std::string& hits, double sampleRate, uint32_t seedBase = 100u);

// `count` short hits `spacing` samples apart, kicks and hats in turn, each cut to half the
// spacing and faded out: many hits in little audio.
std::vector<float> denseBeatbox (int count, int spacing, double sampleRate, uint32_t seedBase);
} // namespace testsignals
