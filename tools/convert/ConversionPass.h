#pragma once

#include "tools/convert/AudioOutWriter.h"
#include "tools/convert/ConversionInputs.h"
#include "tools/convert/ConversionOutputs.h"
#include "tools/convert/ConversionResult.h"
#include "tools/convert/ConverterOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class MoonwhisperProcessor;

// One conversion with the key and scale as given: every file checked, the processor set up
// from the state and the options, the pads taught, the input heard and its notes edited, then
// every output put in place. Files appear only when everything succeeded.
class ConversionPass
{
public:
    static ConversionResult run (const ConverterOptions& options, const ConversionProgress& progress);

    ~ConversionPass();

private:
    ConversionPass (const ConverterOptions& options, const ConversionProgress& progress);

    // Each step returns false once `result` holds the failure.
    bool checkFiles();
    bool setUpProcessor();
    bool teach();
    bool hear();
    void editNotes();
    bool draw();
    bool finish();

    bool fail (int code, const juce::String& message);

    const ConverterOptions& options;
    const ConversionProgress& progress;
    ConversionInputs inputs;
    ConversionOutputs outputs;
    juce::MemoryBlock state;
    juce::StringArray warnings;
    std::unique_ptr<MoonwhisperProcessor> processor;
    juce::RangedAudioParameter* sound = nullptr;
    float chosenSound = 0.0f;
    ConversionResult result;
    float gain = 1.0f;
    std::vector<ConvertedNote> unfinished;
    std::vector<float> sungPitches;   // offline tracking: each note's sung pitch
    std::unique_ptr<AudioOutWriter> audio;
    ConversionOutputs::Contents contents;

    // Silence after the end that lets a capture starting at the very end complete: the Classic
    // ears' 1024 samples or the Voice ears' 4096, with room to spare (times the decimation
    // above 50 kHz: the flush is at the file's rate).
    int drumFlush (double fileRate) const;
};
