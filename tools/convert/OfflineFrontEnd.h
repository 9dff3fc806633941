#pragma once

#include "analysis/Resampler.h"
#include "core/tracking/OfflineTracker.h"
#include "tools/convert/ConversionResult.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

// The offline front end: what turns a decoded recording into pitch frames. The plug-in's own
// front end (PitchFrontEnd: mono mix, non-finite samples heard as silence, the detector in
// the sung range) with its low-voice fallback on, fed with the mix brought to one analysis
// rate whatever the file's rate, so the detector's window and hop, and the offline tracker's
// frames, mean the same times and lags at 16 kHz as at 192 kHz. Positions are analysis samples until the
// notes are placed back on the file's samples; a 44.1 kHz file passes through untouched.
class OfflineFrontEnd
{
public:
    // The rate the detector's window, hop and the offline tracker's frame counts were chosen at.
    static constexpr double analysisRate = 44100.0;

    explicit OfflineFrontEnd (double fileRate);

    // Hears the whole recording, scaled by `gain`, block by block; a window at or above `gate`
    // may ask the low-voice detector. Progress goes from 0 to `progressShare`. Returns an
    // empty string or the error line.
    juce::String hear (juce::AudioFormatReader& reader, const juce::File& file, int blockSize, float gain, float gate,
                       const ConversionProgress& progress, double progressShare);

    // The frames heard, in order, at analysis samples.
    const std::vector<PitchFrame>& getFrames() const noexcept { return frames; }

    // The detector's window, in analysis samples.
    int64_t getWindowSize() const noexcept { return windowSize; }

    // Notes found at the analysis rate, moved onto the file's own samples.
    void placeOnFileSamples (std::vector<SegmentedNote>& notes) const;

private:
    Resampler resampler;
    std::vector<PitchFrame> frames;
    int64_t windowSize = 0;
};
