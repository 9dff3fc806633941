#pragma once

#include "tools/convert/AudioOutWriter.h"
#include "tools/convert/ConversionResult.h"
#include "tools/convert/ConverterOptions.h"
#include "tools/files/OutputFile.h"

#include <juce_core/juce_core.h>

// The files a conversion writes: the MIDI file (or standard output), the note list, the audio,
// the plot and the saved state. All are checked before any work starts, and each is put in
// place whole at the end (OutputFile).
class ConversionOutputs
{
public:
    explicit ConversionOutputs (const ConverterOptions& options);

    // Where a recording's MIDI file goes when no -o is given: beside it, named after it.
    static juce::File defaultMidiFileFor (const juce::File& input);

    bool writesMidi() const noexcept { return writeMidi; }

    // Whether the file is a MIDI file MOONWHISPER wrote (the converter or a take): its first
    // track is named MOONWHISPER.
    static bool writtenByMoonwhisper (const juce::File& file);

    // The error line, with its exit code, that writing would end in (an output that is, however
    // it is spelt, the input, a teaching file or the state read; two outputs naming one file; a
    // made-up MIDI file name where a file MOONWHISPER did not write stands, without --force; a
    // folder that cannot be created or written); 0 when none.
    // Creates the -o folder when asked to.
    int check (juce::String& error) const;

    // What the outputs hold once the conversion is done.
    struct Contents
    {
        juce::String notesHeard;      // "14 notes"
        juce::MemoryBlock midi;
        juce::String noteList;
        AudioOutWriter* audio = nullptr;
        juce::MemoryBlock plot;
        juce::MemoryBlock state;
    };

    // Puts each output in place, listing it in result.written. When one fails, `result` becomes
    // the failure, its error saying which were written before it, and false is returned.
    bool putInPlace (const Contents& contents, ConversionResult& result);

private:
    const ConverterOptions& options;
    bool convert, writeMidi;
    bool midiNameChosen;   // the MIDI file's name was made up, not given
    juce::File midiPath;
    OutputFile midiFile;
};
