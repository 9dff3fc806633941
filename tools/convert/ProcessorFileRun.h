#pragma once

#include "tools/convert/ConversionResult.h"

#include <juce_audio_formats/juce_audio_formats.h>

class MoonwhisperProcessor;

// The plug-in's own processing over a whole file: what Live and Steady tracking, drums and
// teaching hear.
class ProcessorFileRun
{
public:
    // Runs the whole file, scaled by `gain`, through the processor at the file's own rate in
    // blocks of `blockSize`, then `flushSamples` of silence and the tracking's latency; with an
    // audio sink, on until the sound has died away. Returns an empty string or the error line.
    static juce::String run (MoonwhisperProcessor& processor, juce::AudioFormatReader& reader, const juce::File& file,
                             int blockSize, int flushSamples, float gain, const MidiSink& sink,
                             const ConversionProgress& progress, const AudioSink& audio = {});
};
