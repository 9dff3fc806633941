/*
 * Synthesises mono test audio as float buffers, computed from the arguments alone with no shared
 * state, so the same call repeats the same samples. Pitched material is built from summed sines,
 * and a melody is a chain of separately rendered notes. Percussive hits shape seeded noise or a
 * falling sine with a decay, then are listed with their start positions and mixed into one silent
 * buffer.
 */
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace testsignals
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

// Equal temperament around note 69 = 440 Hz: 12 notes up doubles it, so 81 gives 880 Hz.
double midiToHz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

std::vector<float> sine (double frequency, double sampleRate, int length, float amplitude)
{
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (twoPi * frequency * i / sampleRate);
    return out;
}

std::vector<float> voice (double frequency, double sampleRate, int length, float amplitude, double vibratoSemitones)
{
    std::vector<float> out ((size_t) length);
    // 441 samples at 44.1 kHz, but at most a quarter of the tone so the two fades can't overlap.
    // Below 4 samples it is 0, and neither branch that divides by it is taken.
    const int fade = std::min (length / 4, (int) (0.01 * sampleRate));
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double f = frequency * std::pow (2.0, vibratoSemitones * std::sin (twoPi * 5.5 * t) / 12.0);
        // Accumulating the phase keeps the wave continuous while the vibrato moves the frequency.
        phase += twoPi * f / sampleRate;
        double s = 0.0;
        for (int h = 1; h <= 6; ++h)
            s += std::sin (phase * h) / (h * h);
        double gain = 1.0;
        if (i < fade)
            gain = (double) i / fade;
        else if (i >= length - fade)
            gain = (double) (length - 1 - i) / fade;
        out[(size_t) i] = (float) (amplitude * 0.7 * s * gain);
    }
    return out;
}

std::vector<float> melody (const std::vector<int>& notes, double sampleRate, double noteSeconds, float amplitude)
{
    // Each note fades to zero at both ends, so restarting the phase per note makes no click at the
    // joins.
    const int perNote = (int) (noteSeconds * sampleRate);
    std::vector<float> out;
    out.reserve (notes.size() * (size_t) perNote);
    for (int note : notes)
    {
        if (note < 0)
            out.insert (out.end(), (size_t) perNote, 0.0f);
        else
        {
            auto tone = voice (midiToHz (note), sampleRate, perNote, amplitude);
            out.insert (out.end(), tone.begin(), tone.end());
        }
    }
    return out;
}

std::vector<float> noise (int length, float amplitude, uint32_t seed)
{
    std::vector<float> out ((size_t) length);
    uint32_t state = seed;
    for (auto& x : out)
    {
        // The unsigned product wraps modulo 2^32. The top 24 bits fit a float exactly and map to
        // [-1, 1): 0 gives -1, 8388608 gives 0.
        state = state * 1664525u + 1013904223u;
        x = amplitude * ((float) (state >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}
std::vector<float> thump (double sampleRate, float amplitude, uint32_t seed)
{
    const int length = (int) (0.12 * sampleRate);
    std::vector<float> out ((size_t) length);
    // The noise level is fixed rather than scaled by `amplitude`, so it weighs more in a quiet
    // thump.
    auto grit = noise (length, 0.02f, seed);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        // Falls from 115 Hz towards 45 Hz, reaching about 48.5 Hz after 0.1 s.
        const double f = 45.0 + 70.0 * std::exp (-t * 30.0);
        phase += twoPi * f / sampleRate;
        const double envelope = std::exp (-t * 25.0) * std::min (1.0, i / (0.002 * sampleRate));
        out[(size_t) i] = (float) (amplitude * envelope * std::sin (phase)) + grit[(size_t) i] * (float) envelope;
    }
    return out;
}

std::vector<float> hiss (double sampleRate, float amplitude, uint32_t seed)
{
    const int length = (int) (0.12 * sampleRate);
    auto raw = noise (length, 1.0f, seed);
    std::vector<float> out ((size_t) length);
    float previous = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const float highPassed = raw[(size_t) i] - previous;   // first difference: bright
        previous = raw[(size_t) i];
        const double envelope = std::exp (-t * 40.0) * std::min (1.0, i / (0.001 * sampleRate));
        // A difference of two samples can reach twice the noise's peak; the 0.5 brings it back
        // within `amplitude`.
        out[(size_t) i] = (float) (amplitude * 0.5 * envelope) * highPassed;
    }
    return out;
}

std::vector<float> placeHits (int length, const std::vector<std::pair<int, std::vector<float>>>& hits)
{
    std::vector<float> out ((size_t) length, 0.0f);
    // Overlapping hits add up and a tail past the end is cut. Positions must not be negative, as
    // they become unsigned indices.
    for (const auto& [position, hit] : hits)
        for (size_t i = 0; i < hit.size() && position + (int) i < length; ++i)
            out[(size_t) position + i] += hit[i];
    return out;
}

std::vector<float> beatbox (const std::string& hits, double sampleRate, uint32_t seedBase)
{
    std::vector<std::pair<int, std::vector<float>>> placed;
    int position = 4000;
    uint32_t seed = seedBase;
    for (char h : hits)
    {
        placed.emplace_back (position, h == 'k' ? thump (sampleRate, 0.5f + 0.05f * (float) (seed % 5), seed)
                                                : hiss (sampleRate, 0.3f + 0.04f * (float) (seed % 5), seed));
        // A fixed sample count: 200 ms at 44.1 kHz. Two hits land at 4000 and 12820, in a buffer
        // of 29640 samples.
        position += 8820;
        ++seed;
    }
    return placeHits (position + 8000, placed);
}

std::vector<float> denseBeatbox (int count, int spacing, double sampleRate, uint32_t seedBase)
{
    std::vector<std::pair<int, std::vector<float>>> placed;
    for (int i = 0; i < count; ++i)
    {
        const auto seed = seedBase + (uint32_t) i;
        // Loudness follows the index, not the seed, so another `seedBase` changes the noise but
        // not the levels.
        auto hit = i % 2 == 0 ? thump (sampleRate, 0.5f + 0.05f * (float) (i % 5), seed)
                              : hiss (sampleRate, 0.3f + 0.04f * (float) (i % 5), seed);
        // `spacing` must be at least 512, since the fade below reaches back 256 samples from the
        // end.
        hit.resize ((size_t) spacing / 2);
        for (int j = 0; j < 256; ++j)   // a short fade, so each hit ends in silence
            hit[hit.size() - 1 - (size_t) j] *= (float) j / 256.0f;
        placed.emplace_back (2000 + i * spacing, std::move (hit));
    }
    return placeHits (2000 + count * spacing + 4000, placed);
}
} // namespace testsignals
