#pragma once

#include "tools/convert/ConversionResult.h"
#include "tools/convert/ConverterOptions.h"

#include <vector>

// Runs the processor offline over an audio file and writes a Standard MIDI File (unless told
// not to) and a note list if asked. Files appear only when everything succeeded, each written
// whole by OutputFile (a temporary renamed over a regular file; a device or FIFO written to).
//
// The parts: KeyPass (--key auto, --scale auto, --print-key) above ConversionPass (one
// conversion), which reads through ConversionInputs, hears with ProcessorFileRun or
// OfflineTranscription (OfflineFrontEnd, then OfflineNotePlayer), edits with NoteEdits and
// writes through MidiFileWriter, AudioOutWriter and ConversionOutputs.
class Converter
{
public:
    using Progress = ConversionProgress;

    static ConversionResult run (const ConverterOptions& options, const Progress& progress = {});

    // One line per note or hit (start, name or pad, velocity, duration) with a header.
    static juce::String formatNotes (const std::vector<ConvertedNote>& notes);
};
