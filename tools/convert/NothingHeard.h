#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The advice given when a conversion heard no notes or hits: why, from the input's levels, and
// what to try.
class NothingHeard
{
public:
    // The input's peak and its loudest level as the pitch detector measures it: the RMS of the
    // mono mix over 1024 samples, every 256 samples; and the loudest level of either channel
    // alone, which tells whether the two cancel in that mix.
    struct Levels
    {
        float peak = 0.0f;
        float loudest = 0.0f;
        float loudestChannel = 0.0f;
        bool stereo = false;
    };

    // Reads the whole input, scaled by `gain`.
    static Levels measure (juce::AudioFormatReader& reader, float gain);

    // "no notes heard: ..." (or "no hits heard: ...") for a run with this `gate`, in Drums mode
    // or not, with --normalize or not.
    static juce::String advice (const Levels& levels, float gate, bool drums, bool normalized);
};
