#pragma once

#include "analysis/PitchDetector.h"
#include "analysis/PitchResult.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The pitch of a whole recording for the converter's offline tracking: voices recorded on
// phones and in rooms, low voices included.
//
// The plug-in's YIN (PitchDetector) over a window twice as long, 2048 samples (46 ms at
// 44.1 kHz), which holds two periods of a 55 Hz voice, so low voices need no second analysis.
// The period is chosen differently: the first dip below an absolute threshold fails on
// breathy and noisy singing, where no dip gets that deep, and the deepest dip alone is often
// an octave too low; so the period is the first local minimum of the normalised difference
// that comes within 0.1 of the deepest one (the "best local estimate" idea of de Cheveigne &
// Kawahara 2002, step 6, taken over lags instead of time), refined with a parabola. Its
// confidence is 1 minus the normalised difference there; breath and room noise stay below
// 0.5.
//
// The level is the RMS of the window's middle half, as a 1024-sample window measures it, so
// the dip between two notes sung apart is as deep as it is.
//
// Everything is sized in prepare(); pushSample() never allocates.
class OfflinePitchDetector
{
public:
    static constexpr int windowSize = 2048;
    static constexpr float octaveMargin = 0.1f;

    OfflinePitchDetector() { prepare (44100.0, 55.0, 1500.0); }

    // Sizes and clears everything; the pitch is searched between the two frequencies.
    void prepare (double sampleRate, double lowestFrequency, double highestFrequency);

    // Windows whose middle half cannot reach `level` (RMS) are not analysed for a pitch: no
    // gate the caller will use lets them through.
    void skipBelow (float level) noexcept
    {
        quietest = std::max (1.0e-5f, level * 0.70710678f);
        detector.setQuietestAnalysed (quietest);
    }

    // One sample; every hop (once a full window is present) an analysis with valid set and
    // the confidence in clarity, otherwise an empty result.
    PitchResult pushSample (float sample) noexcept
    {
        recent[(size_t) (written++ & (windowSize - 1))] = sample;
        auto result = detector.pushSample (sample);
        return result.valid ? choose (result) : result;
    }

private:
    PitchResult choose (PitchResult result) const noexcept;

    PitchDetector detector;
    std::vector<float> recent;   // the window, for its level
    float quietest = 1.0e-5f;    // the detector's: quieter windows are not analysed
    int64_t written = 0;
};
