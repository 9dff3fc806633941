#pragma once

#include "core/takes/TakeRecorder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The Standard MIDI File the converter and the plug-in's takes write: format 1, one track,
// 960 ticks per quarter note, a tempo event (120 bpm unless told), 4/4.
class MidiFileWriter
{
public:
    static constexpr int ticksPerQuarter = 960;
    static constexpr double ticksPerSecond = ticksPerQuarter * 2.0;  // 120 bpm

    // The MIDI file's tempo as written in its tempo event, and its ticks per second at that
    // tempo (exactly ticksPerSecond at 120 bpm).
    static int microsecondsPerQuarter (double bpm);
    static double ticksPerSecondAt (double bpm);

    // A note still sounding when the file ends.
    struct OpenNote
    {
        int channel;   // 1..16
        int note;
    };

    // The file's bytes: a name, the tempo and the time signature, Free mode's bend range when
    // `bendRange` > 0, then the events (in seconds) on the tick grid; the notes in `unfinished`
    // closed, and the track ended, at `endSeconds` or the last event, whichever is later.
    static juce::MemoryBlock bytes (const juce::MidiMessageSequence& events, const std::vector<OpenNote>& unfinished,
                                    double endSeconds, double bpm, int bendRange);

    // A take as a file: its events from its first note, `leadSeconds` later (room to start the
    // file on a bar line), the notes it left sounding closed at its last event.
    static juce::MemoryBlock bytes (const Take& take, double bpm, int bendRange, double leadSeconds = 0.0);

    // Free mode's bend range as the pitch-bend-range RPN on the melody channel, closed again
    // with the null RPN so later data entry changes nothing.
    static void addBendRange (juce::MidiMessageSequence& track, int semitones);
};
