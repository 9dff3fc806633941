#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A host playing at a steady tempo from a given beat: its position follows a count of the
// samples processed so far, which the caller advances after each block.
struct PlayingHost : juce::AudioPlayHead
{
    PlayingHost (const long long& samplesDoneToFollow, double sampleRate, double beatsPerMinute, double firstBeat)
        : samplesDone (samplesDoneToFollow), rate (sampleRate), bpm (beatsPerMinute), startBeat (firstBeat)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setPpqPosition (startBeat + (double) samplesDone / rate * bpm / 60.0);
        return info;
    }

    const long long& samplesDone;
    double rate, bpm, startBeat;
};
