// moonwhisper-convert: runs the MOONWHISPER processor over an audio file and writes the
// notes it hears as a Standard MIDI File.

#include "tools/Converter.h"
#include "tools/ConverterOptions.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
int fail (int code, const juce::String& message)
{
    std::cerr << "moonwhisper-convert: error: " << message << std::endl;
    return code;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    ConverterOptions options;
    juce::String error;
    if (! ConverterOptions::parse (args, options, error))
        return fail (2, error);
    if (options.showHelp)
    {
        std::cout << ConverterOptions::helpText();
        return 0;
    }

    // The parameter tree needs a message manager; nothing is shown.
    juce::ScopedJuceInitialiser_GUI juce;

    // A progress line for long files, only where a person watches.
    const bool terminal = isatty (fileno (stderr)) != 0;
    int lastPercent = -1;
    bool progressShown = false;
    auto progress = [&] (double fraction)
    {
        const int percent = (int) (fraction * 100.0);
        if (! terminal || percent == lastPercent)
            return;
        lastPercent = percent;
        progressShown = true;
        std::cerr << "\rconverting " << options.input.getFileName() << ": " << percent << "%" << std::flush;
    };

    const auto result = Converter::run (options, progress);
    if (progressShown)
        std::cerr << "\r\033[K" << std::flush;
    if (result.exitCode != 0)
        return fail (result.exitCode, result.error);

    if (result.detectedKey.isNotEmpty())
        std::cerr << "key: " << result.detectedKey << std::endl;
    else if (options.printKey)
        std::cerr << "key: none found (no notes heard)" << std::endl;
    for (const auto& line : result.taughtLines())
        std::cerr << "taught " << line << std::endl;
    for (const auto& warning : result.warnings)
        std::cerr << "moonwhisper-convert: warning: " << warning << std::endl;
    if (options.print)
        std::cout << Converter::formatNotes (result.notes);

    const auto count = juce::String (result.notes.size()) + (result.notes.size() == 1 ? " note" : " notes");
    if (options.printKey)
        return 0;
    if (options.input != juce::File() && ! options.noMidi)
    {
        const auto output = options.output == juce::File() ? Converter::defaultOutputFor (options.input) : options.output;
        std::cerr << "wrote " << count << " to " << output.getFullPathName() << std::endl;
    }
    if (options.input != juce::File() && options.notesFile != juce::File())
        std::cerr << "wrote " << count << " to " << options.notesFile.getFullPathName() << std::endl;
    if (options.saveStateFile != juce::File())
        std::cerr << "saved the state to " << options.saveStateFile.getFullPathName() << std::endl;
    return 0;
}
