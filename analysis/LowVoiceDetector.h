#pragma once

#include "analysis/Decimator.h"
#include "analysis/PitchDetector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A second pitch detector for low voices, at half the analysis rate: the same 1024-sample
// window then spans twice the time (46 ms at 44.1 kHz) and reaches down to 55 Hz.
//
// It hears the analysis-rate signal through the decimator's half-band filter. It is asked
// only now and then, so the filter runs only when it is asked: push() keeps the input, and
// analyse() first filters the outputs made since it last ran (at most a window's worth),
// each from the same 63 inputs with the same operations as Decimator::push, so the
// detector hears exactly what a decimator that ran on every sample would have given it.
//
// Everything is sized in prepare(); push() and analyse() never allocate.
class LowVoiceDetector
{
public:
    LowVoiceDetector();

    // The rate of the samples pushed; the detector runs at half of it.
    void prepare (double analysisRate, double lowestFrequency, double highestFrequency);
    void reset() noexcept;

    // One analysis-rate sample.
    void push (float x) noexcept
    {
        const auto at = (size_t) (pushed & mask);
        input[at] = x;
        input[at + (size_t) mask + 1] = x;
        ++pushed;
    }

    // Whether a full window of decimated samples is there to analyse.
    bool isReady() const noexcept { return outputsMade() >= detector.getWindowSize(); }

    // The detector's analysis of the last window of decimated samples.
    PitchResult analyse() noexcept;

    const PitchDetector& getDetector() const noexcept { return detector; }

private:
    // The decimator gives an output for inputs 0, 2, 4, ...
    int64_t outputsMade() const noexcept { return (pushed + 1) / 2; }
    float filteredAt (int64_t output) const noexcept;

    Decimator halfBand;   // its taps only
    PitchDetector detector;
    // A ring of a power of two, more than two windows and the filter's span, each sample
    // stored twice so that any 63 in a row are contiguous.
    std::vector<float> input;
    int64_t mask = 0;
    int64_t pushed = 0;
    int64_t filtered = 0;   // outputs handed to the detector so far (the latest ones only)
};
