#pragma once

#include "tools/ConverterOptions.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

class MoonwhisperProcessor;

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
};

// The examples a run taught one pad, from all its --teach recordings.
struct TaughtPad
{
    int pad;
    int hits;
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
    std::vector<TaughtPad> taught; // in the order the pads were first taught

    // "Kick: 4 hits" for each pad taught.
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
};

// Runs the processor offline over an audio file and writes a Standard MIDI File (unless told
// not to) and a note list if asked. Files appear only when everything succeeded, each written
// whole by OutputFile (a temporary renamed over a regular file; a device or FIFO written to).
class Converter
{
public:
    static constexpr int ticksPerQuarter = 960;
    static constexpr double ticksPerSecond = ticksPerQuarter * 2.0;  // 120 bpm

    // The MIDI file's tempo as written in its tempo event, and its ticks per second at that
    // tempo (exactly ticksPerSecond at 120 bpm).
    static int microsecondsPerQuarter (double bpm);
    static double ticksPerSecondAt (double bpm);

    using Progress = std::function<void (double fraction)>;

    static ConversionResult run (const ConverterOptions& options, const Progress& progress = {});

    // Sets a parameter from its command-line text: a choice by its text (any case), a
    // number within the parameter's range. Returns an empty string or the error line.
    static juce::String applyParameter (MoonwhisperProcessor& processor, const juce::String& id,
                                        const juce::String& text);

    // One line per note or hit (start, name or pad, velocity, duration) with a header.
    static juce::String formatNotes (const std::vector<ConvertedNote>& notes);

    static juce::File defaultOutputFor (const juce::File& input);

private:
    using MidiSink = std::function<void (const juce::MidiMessage&, juce::int64 samplePosition)>;
    using AudioSink = std::function<bool (const juce::AudioBuffer<float>&, int numSamples)>;

    // Runs the whole file, scaled by `gain`, through the processor at the file's own rate, then
    // `flushSamples` of silence. Returns an empty string or the error line.
    static juce::String processFile (MoonwhisperProcessor& processor, juce::AudioFormatReader& reader,
                                     const juce::File& file, int blockSize, int flushSamples, float gain,
                                     const MidiSink& sink, const Progress& progress, const AudioSink& audio = {});

    // Offline melody transcription: the plug-in's pitch analysis over the whole file, then the
    // note segmenter; each note is written at the time it was sung. With an audio sink, the
    // built-in melody synth plays those notes (over the dry input when "monitor" is on).
    static juce::String transcribeFile (MoonwhisperProcessor& processor, juce::AudioFormatReader& reader,
                                        const juce::File& file, int blockSize, float gain, const MidiSink& sink,
                                        const Progress& progress, const AudioSink& audio = {});
};
