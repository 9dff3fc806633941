#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <limits>
#include <vector>

// A pitch-bend message sent while a Free-mode note sounds.
struct NoteBend
{
    double seconds;
    int value;        // 0..16383, 8192 centre
    float semitones;  // the bend within the bend range
};

// One note heard in the file, for the printed list and for tests.
struct ConvertedNote
{
    double startSeconds;
    double durationSeconds;
    int channel;   // 1..16
    int note;
    int velocity;
    int pad = -1;  // drum pad of a channel-10 hit, -1 for a melody note
    std::vector<NoteBend> bends {};  // Free mode: the bends sent from its start to its end
    // Offline tracking: the pitch sung, in fractional MIDI notes (octave shift applied), before
    // the pitch mode rounded it to `note`; NaN where it is not known.
    float sung = std::numeric_limits<float>::quiet_NaN();
};

// The examples a run taught one pad, from all its --teach recordings.
struct TaughtPad
{
    int pad;
    int hits;
    int passedOver = 0;   // sounds the Voice ears judged not to be hits of the take
};

// An output put in place: what ("14 notes", "the audio", "the plot", "the state") and where.
struct WrittenOutput
{
    juce::String what;
    juce::String where;   // the path, or "standard output"
};

struct ConversionResult
{
    int exitCode = 0;              // 0 success, 1 file error, 2 bad value
    juce::String error;            // one line when exitCode != 0
    std::vector<ConvertedNote> notes;
    juce::MidiMessageSequence events;  // in seconds
    bool freeMode = false;         // melody notes with pitch bends
    juce::StringArray warnings;    // one line each: what the user should know about the result
    juce::StringArray notices;     // one line each: a choice made for the user ("Drums mode, from the state")
    std::vector<TaughtPad> taught; // in the order the pads were first taught

    // "Kick: 4 hits" for each pad taught ("Kick: 4 hits, 2 sounds passed over" with the
    // Voice ears when they passed any over).
    juce::StringArray taughtLines() const;
    double sampleRate = 0.0;
    juce::int64 samples = 0;
    bool drums = false;            // the file was heard in Drums mode
    int key = 0;                   // the key and scale row the melody was quantized with
    int scale = 0;
    juce::String detectedKey;      // "Eb Major (confidence 0.82, ...)" when the key was estimated,
                                   // or why none fits
    juce::String keyUsed;          // the estimate as --print-key prints it: "Eb Major", or "Chromatic"
    juce::MemoryBlock state;       // the state after teaching, when asked for with keepState
    std::vector<WrittenOutput> written;  // the outputs written, in order

    // A failed run: its exit code and error line.
    static ConversionResult failure (int code, const juce::String& message);
};

// What a run over a file reports as it goes: how far it is (0..1), each MIDI message at its
// sample, and each block of audio written (false when writing failed).
using ConversionProgress = std::function<void (double fraction)>;
using MidiSink = std::function<void (const juce::MidiMessage&, juce::int64 samplePosition)>;
using AudioSink = std::function<bool (const juce::AudioBuffer<float>&, int numSamples)>;
