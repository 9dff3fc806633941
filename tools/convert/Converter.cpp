/*
 * Chooses the route a conversion takes and lays out heard notes as a text table. A run whose MIDI
 * file could not be named is refused first; one that needs a key or scale estimate goes to
 * KeyPass, which is handed ConversionPass::run, and the rest go straight to ConversionPass.
 */
#include "tools/convert/Converter.h"

#include "core/shared/DrumPads.h"
#include "tools/files/AudioInput.h"
#include "tools/convert/ConversionPass.h"
#include "tools/convert/KeyPass.h"

ConversionResult Converter::run (const ConverterOptions& options, const Progress& progress)
{
    if (AudioInput::isStandardInput (options.input) && options.output == juce::File() && ! options.noMidi && ! options.printKey
        && ! options.midiToStandardOutput)
        return ConversionResult::failure (2, "standard input has no name to name the MIDI file after: give -o FILE");
    // Without an input there is no melody to estimate from, so a teaching run skips KeyPass even
    // with auto set.
    if (options.input != juce::File() && (options.keyAuto || options.scaleAuto || options.printKey))
        return KeyPass::run (options, progress, &ConversionPass::run);
    return ConversionPass::run (options, progress);
}

juce::String Converter::formatNotes (const std::vector<ConvertedNote>& notes)
{
    juce::String text = "   start  note        vel  duration\n";
    for (const auto& n : notes)
    {
        const auto name = n.pad >= 0 ? juce::String (drumPadNames[(size_t) n.pad])
                                     : juce::MidiMessage::getMidiNoteName (n.note, true, true, 4);
        // Middle C is octave 4, so note 60 prints as "C4 (60)".
        text << juce::String (n.startSeconds, 3).paddedLeft (' ', 7) << " s  "
             << (name + " (" + juce::String (n.note) + ")").paddedRight (' ', 14) << "  "
             << juce::String (n.velocity).paddedLeft (' ', 3) << "  " << juce::String (n.durationSeconds, 3).paddedLeft (' ', 6)
             << " s\n";
    }
    return text;
}
