#pragma once

#include "tools/convert/ConversionResult.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

class MoonwhisperProcessor;

// Offline melody transcription: the front end (OfflineFrontEnd) over the whole file, the
// offline tracker with the processor's tracker settings, then the note player (OfflineNotePlayer):
// each note is written at the time it was sung, and with an audio sink the built-in melody
// synth plays them (over the dry input when "monitor" is on).
class OfflineTranscription
{
public:
    // Returns an empty string or the error line. `sung`, when given, receives each note's sung
    // pitch in fractional MIDI notes, in the order the notes start.
    static juce::String run (MoonwhisperProcessor& processor, juce::AudioFormatReader& reader, const juce::File& file,
                             int blockSize, float gain, const MidiSink& sink, const ConversionProgress& progress,
                             const AudioSink& audio = {}, std::vector<float>* sung = nullptr);
};
