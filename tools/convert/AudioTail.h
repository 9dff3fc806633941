#pragma once

#include "tools/convert/ConversionResult.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The sound after the input ends: the notes' release and the echo. Blocks are passed on while
// something is heard; it ends once tailQuietSeconds have stayed below tailFloor (longer than
// the echo's delay, so a gap between two repeats does not end it), or after tailMaxSeconds.
// The quiet blocks at its very end are left out.
class AudioTail
{
public:
    AudioTail (const AudioSink& sinkToUse, double sampleRate);

    // Takes samples [start, start + n) of `block`. Returns false when writing failed.
    bool add (const juce::AudioBuffer<float>& block, int start, int n);

    bool finished() const noexcept { return quietFor >= quietLimit || length >= maxLength; }

private:
    static constexpr double tailQuietSeconds = 0.5;
    static constexpr double tailMaxSeconds = 30.0;
    static constexpr float tailFloor = 1.0e-4f;   // -80 dBFS

    AudioSink sink;
    juce::int64 quietLimit, maxLength;
    juce::int64 quietFor = 0, length = 0;
    juce::AudioBuffer<float> held;
};
