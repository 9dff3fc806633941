#include "tools/convert/ConversionOutputs.h"

#include <vector>

namespace
{
juce::File midiPathFor (const ConverterOptions& options, bool writeMidi)
{
    const auto& input = options.input;
    auto output = options.output == juce::File() && writeMidi && ! options.midiToStandardOutput
                      ? ConversionOutputs::defaultMidiFileFor (input)
                      : options.output;
    if (writeMidi && options.outputFolder)
        output = options.output.getChildFile (input.getFileNameWithoutExtension() + ".mid");
    return output;
}
} // namespace

ConversionOutputs::ConversionOutputs (const ConverterOptions& optionsToUse)
    : options (optionsToUse),
      convert (options.input != juce::File()),
      writeMidi (convert && ! options.noMidi),
      midiPath (midiPathFor (options, writeMidi)),
      midiFile (midiPath, writeMidi && options.midiToStandardOutput ? OutputFile::Destination::standardOutput
                                                                    : OutputFile::Destination::file)
{
}

juce::File ConversionOutputs::defaultMidiFileFor (const juce::File& input)
{
    return input.withFileExtension (".mid");
}

int ConversionOutputs::check (juce::String& error) const
{
    // Each output names a file of its own, apart from the input and the outputs before it; only
    // a character device such as /dev/null may take several. The MIDI file comes first: it
    // may not be the input even then.
    struct Named
    {
        const char* option;
        juce::File file;
        bool written;
    };
    const Named outputs[] = {
        { nullptr, midiPath, writeMidi },
        { "--audio-out", options.audioOut, options.audioOut != juce::File() },
        { "--plot", options.plotFile, options.plotFile != juce::File() },
        { "--save-state", options.saveStateFile, options.saveStateFile != juce::File() },
        { "--notes", options.notesFile, options.notesFile != juce::File() },
    };
    std::vector<juce::File> taken { options.input };
    for (const auto& [option, file, written] : outputs)
    {
        const bool midi = option == nullptr;
        if (written)
        {
            for (const auto& other : taken)
                if (file == other && (midi || ! OutputFile::isCharacterDevice (file)))
                {
                    error = midi ? "the output would overwrite the input '" + options.input.getFullPathName() + "'"
                                 : juce::String (option) + " must name a file of its own";
                    return 2;
                }
            if (midi && options.outputFolder)
                if (error = OutputFile::createFolder (options.output); error.isNotEmpty())
                    return 1;
            if (error = midi ? midiFile.check() : OutputFile (file).check(); error.isNotEmpty())
                return 1;
        }
        taken.push_back (file);
    }
    return 0;
}

bool ConversionOutputs::putInPlace (const Contents& contents, ConversionResult& result)
{
    auto failed = [&result] (const juce::String& message)
    {
        juce::StringArray before;
        for (const auto& done : result.written)
            before.add (done.where);
        result = ConversionResult::failure (1, before.isEmpty() ? message
                                                                : message + " (written before it: " + before.joinIntoString (", ") + ")");
        return false;
    };
    if (writeMidi)
    {
        if (auto message = midiFile.write (contents.midi.getData(), contents.midi.getSize()); message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ contents.notesHeard, midiFile.name() });
    }
    if (options.notesFile != juce::File() && convert)
    {
        const auto bytes = contents.noteList.toStdString();
        if (auto message = OutputFile::write (options.notesFile, bytes.data(), bytes.size()); message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ contents.notesHeard, options.notesFile.getFullPathName() });
    }
    if (contents.audio != nullptr)
    {
        if (auto message = contents.audio->finish(); message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ "the audio", options.audioOut.getFullPathName() });
    }
    if (options.plotFile != juce::File() && convert)
    {
        if (auto message = OutputFile::write (options.plotFile, contents.plot.getData(), contents.plot.getSize());
            message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ "the plot", options.plotFile.getFullPathName() });
    }
    if (options.saveStateFile != juce::File())
    {
        if (auto message = OutputFile::write (options.saveStateFile, contents.state.getData(), contents.state.getSize());
            message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ "the state", options.saveStateFile.getFullPathName() });
    }
    return true;
}
