#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The advice given when a conversion heard no notes or hits: why, from the input's levels, and
// what to try of what was not tried already and can help.
class NothingHeard
{
public:
    // The input's peak and its loudest level as the pitch detector measures it: the RMS of the
    // mono mix over 1024 samples, every 256 samples; and the loudest level of either channel
    // alone, which tells whether the two cancel in that mix. As the file holds them, before
    // any gain.
    struct Levels
    {
        float peak = 0.0f;
        float loudest = 0.0f;
        float loudestChannel = 0.0f;
        bool stereo = false;
    };

    // Reads the whole input.
    static Levels measure (juce::AudioFormatReader& reader);

    // How the input was heard.
    struct Hearing
    {
        float gain = 1.0f;             // --normalize's, or 1
        bool normalized = false;
        float gate = 0.0f;
        bool drums = false;
        float sensitivity = 0.0f;      // Drums mode's
    };

    // "no notes heard: ..." (or "no hits heard: ..." in Drums mode).
    static juce::String advice (const Levels& levels, const Hearing& hearing);

    // A peak below this is noise or dither, not a recording to raise: nothing is advised.
    static constexpr float noiseFloor = 1.0e-4f;   // -80 dBFS
};
