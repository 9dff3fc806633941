#pragma once

#include "analysis/Decimator.h"
#include "analysis/PitchDetector.h"

#include <cmath>

// What the melody's note models hear: the input brought to one voice, cleaned of numbers that
// are not audio, brought down to the detectors' rate, and the pitch detector's frames.
//
//   input channels -> mix() -> decimate() -> analyse() -> a pitch frame every hop
//
// The plug-in runs the whole chain sample by sample. The converter's offline tracking uses
// the mix only: it brings it to 44.1 kHz with its own resampler and hears it with its own
// detector (OfflinePitchDetector).
//
// prepare() allocates; everything else is for the audio thread and never does.
class PitchFrontEnd
{
public:
    // The sung range the detectors search.
    static constexpr double lowestFrequency = 55.0;
    static constexpr double highestFrequency = 2000.0;

    // One sample of the mono mix: (left + right) / 2, with the left channel standing in for
    // a missing right one; NaN and infinities become silence.
    static float mix (float left, float right) noexcept
    {
        const float x = (left + right) * 0.5f;
        return std::isfinite (x) ? x : 0.0f;
    }

    // The mono mix of a block; `right` may be null (a mono input).
    static void mixToMono (const float* left, const float* right, int numSamples, float* mono) noexcept;

    // Sizes the chain for a host rate and clears it: above 50 kHz the detector hears a
    // decimated copy (see Decimator).
    void prepare (double hostSampleRate);

    // One host-rate sample of the mix in; true, with `out` set, when an analysis-rate sample
    // comes out (every sample without decimation).
    bool decimate (float x, float& out) noexcept { return decimator.getFactor() == 1 ? (out = x, true) : decimator.push (x, out); }

    // One analysis-rate sample in; an analysis (valid set) every hop, otherwise an empty result.
    PitchResult analyse (float x) noexcept { return detector.pushSample (x); }

    double getAnalysisRate() const noexcept { return decimator.getAnalysisRate(); }
    const Decimator& getDecimator() const noexcept { return decimator; }
    const PitchDetector& getDetector() const noexcept { return detector; }

private:
    Decimator decimator;
    PitchDetector detector;
};
