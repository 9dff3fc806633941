#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// What the command line asked for. Parameter values are kept as typed and checked against
// the processor's own parameter definitions when they are applied.
struct ConverterOptions
{
    juce::File input;               // empty only when the run just teaches and saves a state
    std::vector<juce::File> inputs; // every input given; input is the first
    int jobs = 0;                   // --jobs: conversions at once with several inputs, 0 for one per core
    juce::File output;              // empty: the input's name with ".mid"
    bool outputFolder = false;      // -o names a folder to write NAME.mid into (ends in '/' or exists)
    bool midiToStandardOutput = false;  // "-o -": the MIDI file goes to standard output
    bool noMidi = false;            // --no-midi: write no MIDI file
    // The MIDI file's name was made up here, not given: INPUT.mid beside the input, or NAME.mid
    // in -o FOLDER (each file of a batch). Such a name never replaces a file MOONWHISPER did
    // not write, unless --force.
    bool outputChosen = false;
    bool force = false;             // --force: a chosen name may replace any file
    juce::File notesFile;           // --notes: the notes heard as .csv or .json
    bool notesToStandardOutput = false;  // "--notes -": the note list (CSV) goes to standard output
    juce::File stateFile;           // --state: a saved state to start from
    juce::MemoryBlock stateData;    // a saved state to start from, in memory (used before stateFile)
    bool keepState = false;         // return the state after teaching in the result
    juce::File saveStateFile;       // --save-state: where to write the state after teaching
    juce::File audioOut;            // --audio-out: the processed audio (.wav, .flac, .aiff or .ogg)
    juce::File plotFile;            // --plot: picture of what was heard (PNG, JPEG or SVG)
    int blockSize = 512;
    double tempo = 120.0;           // --tempo: beats per minute of the MIDI file
    double quantizeGrid = 0.0;      // --quantize: grid step in quarter notes, 0 for none
    double quantizeStrength = 1.0;  // --quantize-strength, 0..1
    bool print = false;
    bool normalize = false;         // --normalize: scale each recording to a peak of normalizePeak
    static constexpr float normalizePeak = 0.891251f;   // -1 dBFS
    // --tracking: offline (the default; the offline tracker over the whole file), live or
    // steady (the plug-in's own trackers, steady with its latency removed).
    enum class Tracking
    {
        offline,
        live,
        steady
    };
    Tracking tracking = Tracking::offline;
    // --drum-ears: voice (the default; made for human beatboxing) or classic (the plug-in's
    // Classic drum ears). Set on the processor before teaching, over a loaded state's choice.
    enum class DrumEars
    {
        classic,
        voice
    };
    DrumEars drumEars = DrumEars::voice;
    // --velocity: as heard (the default), one fixed value, or scaled so the loudest note is 127.
    enum class Velocity
    {
        heard,
        fixed,
        scaled
    };
    Velocity velocity = Velocity::heard;
    int fixedVelocity = 100;        // 1..127, for Velocity::fixed
    // --key auto, --scale auto: estimate them from a first, chromatic hearing of the melody
    // and convert in Scale mode with the estimate. --print-key: only print the estimate.
    bool keyAuto = false;
    bool scaleAuto = false;
    bool printKey = false;
    bool showHelp = false;
    bool showVersion = false;       // --version: print the program's name and version
    std::vector<std::pair<juce::String, juce::String>> parameterValues;  // parameter ID, text
    std::vector<std::pair<int, juce::File>> teachFiles;                  // pad, recording

    // A pad from its name (any case; spaces, '-' and '_' ignored) or its index 0..7; -1 if none.
    static int padFromText (const juce::String& text);

    // Parses the arguments that follow the program name. On failure returns false and sets
    // `error` to a one-line message.
    static bool parse (const juce::StringArray& args, ConverterOptions& options, juce::String& error);

    // A gate level from its text: an RMS level ("0.012") or decibels ("-38dB", any case).
    // Returns false for text that is neither; the range is checked with the parameter's.
    static bool gateFromText (const juce::String& text, juce::String& level);

    // Whether the key (or the scale) is to be estimated: asked with "auto", or --print-key
    // without that value given.
    bool estimatesKey() const;
    bool estimatesScale() const;

    static juce::String helpText();
};
