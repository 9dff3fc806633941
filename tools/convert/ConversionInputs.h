#pragma once

#include "tools/files/AudioInput.h"
#include "tools/convert/ConverterOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// The files a conversion reads: the recording converted, the --teach recordings and a saved
// state, each opened and checked before any work starts; and how they are read block by block.
class ConversionInputs
{
public:
    // Opens the recording converted (none when no input was given). Returns false with the
    // error line in `error` when it cannot be read.
    bool openInput (const ConverterOptions& options, juce::String& error);

    // Opens every --teach recording. Returns false with the error line in `error` when one
    // cannot be read.
    bool openTeachFiles (const ConverterOptions& options, juce::String& error);

    // "'take.wav' is cut short: ..." for each file opened whose header announces more audio
    // than it holds, and "'take.wav' has no length in its header: ..." for each read to its
    // end because its data size was left unset; the input first.
    juce::StringArray headerWarnings() const;

    // What was found in a file while it was heard: samples that are not numbers, samples
    // beyond full scale (unless --normalize read them), clipping.
    static juce::StringArray readingWarnings (const AudioInput& file, bool normalized);

    // The state to start from: --state's block as given in the options, or read from the file
    // named by --state. Returns an empty string or the error line.
    static juce::String readState (const ConverterOptions& options, juce::MemoryBlock& state);

    // A state block as the plug-in saves it ("VC2!"), or the standalone program's settings
    // file, which keeps the block in base 64 under "filterState".
    static juce::String readStateBlock (const juce::File& file, juce::MemoryBlock& block);

    // "'take.wav' is sampled at 8000 Hz: ..." when a recording is sampled below fullBandRate,
    // so that it has lost part of what is heard at 44.1 kHz; or an empty string. What it may
    // cost is said for what is heard: offline-tracked notes (for which 16 kHz was measured to
    // be enough), notes of the plug-in's own tracking, or drum hits.
    enum class Hearing
    {
        offlineNotes,
        notes,
        hits
    };
    static juce::String narrowBandWarning (const juce::File& file, double sampleRate, Hearing hearing);
    static constexpr double fullBandRate = 16000.0;

    // The gain that brings a recording to the normalized peak (1 for silence or when not asked).
    static float gain (juce::AudioFormatReader& reader, bool normalize);

    // Reads samples [position, position + n) into `buffer`, resized to n samples and cleared
    // first, scaled by `gain`. Returns false when the data could not be read.
    static bool readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, juce::int64 position, int n,
                           float gain);

    // The level (dB re full scale, RMS over 512 samples) of the loudest moment of a recording's
    // mono mix, scaled by `gain`: where the Voice ears measure a teaching take's hits from.
    // -120 for silence or unreadable data.
    static float loudestLevelDb (juce::AudioFormatReader& reader, float gain);

    // The error line of a file whose audio data could not be read.
    static juce::String damaged (const juce::File& file);

    std::unique_ptr<AudioInput> input;              // null when no input was given
    std::vector<std::unique_ptr<AudioInput>> teach; // in the order of options.teachFiles
};
