#pragma once

#include "analysis/Resampler.h"
#include "core/tracking/OfflineTracker.h"
#include "tools/convert/ConversionResult.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

// The offline front end: what turns a decoded recording into pitch frames. The mono mix of
// the plug-in's front end (non-finite samples heard as silence), brought to one analysis
// rate whatever the file's rate, then the offline pitch detector (OfflinePitchDetector),
// which hears voices recorded on phones and in rooms better than the plug-in's 1024-sample
// analysis, and low voices without a second analysis. The detector's window, hop and the offline tracker's
// frames mean the same times at 16 kHz as at 192 kHz. Positions are analysis samples until the
// notes are placed back on the file's samples; a 44.1 kHz file passes through untouched.
//
// The level gate is the recording's own: a frame is sung when it is within 35 dB of the
// file's loud passages (its 99th-percentile level), never below -45 dBFS, so a quiet phone
// recording is heard whole and the room between the phrases is not. A gate set away from
// the default moves that level by as many dB.
class OfflineFrontEnd
{
public:
    // The rate the detector's window, hop and the offline tracker's frame counts were chosen at.
    static constexpr double analysisRate = 44100.0;
    // The range searched: MIDI 33 to 90, the lowest bass to a soprano's high notes.
    static constexpr double lowestFrequency = 55.0;
    static constexpr double highestFrequency = 1500.0;
    // The detector's confidence in a voiced frame: breath and room noise stay below it.
    static constexpr float minConfidence = 0.5f;
    static constexpr float gateBelowLoudDb = 35.0f;
    static constexpr float lowestGateDb = -45.0f;

    explicit OfflineFrontEnd (double fileRate);

    // Hears the whole recording, scaled by `gain`, block by block; windows that no gate
    // derived from `gate` (see settingsFor) lets through get no pitch analysis. Progress goes
    // from 0 to `progressShare`. Returns an empty string or the error line.
    juce::String hear (juce::AudioFormatReader& reader, const juce::File& file, int blockSize, float gain, float gate,
                       const ConversionProgress& progress, double progressShare);

    // The tracker settings for these frames: the recording's own gate (see above), for a
    // `gate` set by the user, and the detector's confidence.
    TrackerSettings settingsFor (TrackerSettings settings) const;

    // The frames heard, in order, at analysis samples.
    const std::vector<PitchFrame>& getFrames() const noexcept { return frames; }

    // The detector's window, in analysis samples.
    int64_t getWindowSize() const noexcept { return windowSize; }

    // Notes found at the analysis rate, moved onto the file's own samples.
    void placeOnFileSamples (std::vector<SegmentedNote>& notes) const;

private:
    // The dB a user's gate lies above the default one, and the lowest gate it allows.
    static float userOffsetDb (float gate);
    static float lowestGate (float gate);

    Resampler resampler;
    std::vector<PitchFrame> frames;
    int64_t windowSize = 0;
};
