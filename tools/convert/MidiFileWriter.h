#pragma once

#include "tools/convert/ConversionResult.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The Standard MIDI File the converter writes: format 1, one track, 960 ticks per quarter
// note, a tempo event for the --tempo given (120 bpm unless told), 4/4.
class MidiFileWriter
{
public:
    static constexpr int ticksPerQuarter = 960;
    static constexpr double ticksPerSecond = ticksPerQuarter * 2.0;  // 120 bpm

    // The MIDI file's tempo as written in its tempo event, and its ticks per second at that
    // tempo (exactly ticksPerSecond at 120 bpm).
    static int microsecondsPerQuarter (double bpm);
    static double ticksPerSecondAt (double bpm);

    // The file's bytes: a name, the tempo and the time signature, Free mode's bend range when
    // `bendRange` > 0, then the events (in seconds) on the tick grid; the notes in `unfinished`
    // closed, and the track ended, at `endSeconds` or the last event, whichever is later.
    static juce::MemoryBlock bytes (const juce::MidiMessageSequence& events, const std::vector<ConvertedNote>& unfinished,
                                    double endSeconds, double bpm, int bendRange);

    // Free mode's bend range as the pitch-bend-range RPN on the melody channel, closed again
    // with the null RPN so later data entry changes nothing.
    static void addBendRange (juce::MidiMessageSequence& track, int semitones);
};
