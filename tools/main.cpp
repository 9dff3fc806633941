// moonwhisper-convert: runs the MOONWHISPER processor over an audio file and writes the
// notes it hears as a Standard MIDI File.

#include "tools/BatchConverter.h"
#include "tools/Converter.h"
#include "tools/ConverterOptions.h"
#include "tools/TemporaryFiles.h"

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

juce::String countOf (size_t n, const char* one, const char* many)
{
    return juce::String (n) + " " + (n == 1 ? one : many);
}

// Several inputs: each converted on its own, a few at once, with one progress line for the
// batch on a terminal and a summary at the end.
int convertBatch (const ConverterOptions& options, bool terminal)
{
    if (auto clash = BatchConverter::checkOutputs (options); clash.isNotEmpty())
        return fail (2, clash);

    bool progressShown = false;
    int lastPercent = -1;
    auto clearProgress = [&]
    {
        if (progressShown)
            std::cerr << "\r\033[K" << std::flush;
        progressShown = false;
    };
    auto progress = [&] (int done, int files, double fraction)
    {
        const int percent = (int) (fraction * 100.0);
        if (! terminal || percent == lastPercent)
            return;
        lastPercent = percent;
        progressShown = true;
        std::cerr << "\rconverting " << files << " files: " << done << " done, " << percent << "%" << std::flush;
    };
    auto finished = [&] (const BatchConverter::Outcome& outcome)
    {
        clearProgress();
        lastPercent = -1;
        const auto name = outcome.input.getFileName();
        const auto& result = outcome.result;
        if (result.exitCode != 0)
        {
            // Most errors name the file already; the others get its name in front.
            const auto prefix = result.error.contains (outcome.input.getFullPathName()) ? juce::String() : name + ": ";
            std::cerr << "moonwhisper-convert: error: " << prefix << result.error << std::endl;
            return;
        }
        if (result.detectedKey.isNotEmpty())
            std::cerr << name << ": key: " << result.detectedKey << std::endl;
        else if (options.printKey)
            std::cerr << name << ": key: none found (no notes heard)" << std::endl;
        for (const auto& warning : result.warnings)
            std::cerr << "moonwhisper-convert: warning: "
                      << (warning.contains (outcome.input.getFullPathName()) ? juce::String() : name + ": ") << warning << std::endl;
        if (options.print)
            std::cout << name << ":\n" << Converter::formatNotes (result.notes) << std::flush;
        if (options.printKey && result.keyUsed.isNotEmpty())
            std::cout << name << ": " << result.keyUsed << std::endl;
        if (outcome.output != juce::File() && ! options.printKey)
            std::cerr << "wrote " << countOf (result.notes.size(), "note", "notes") << " to "
                      << outcome.output.getFullPathName() << std::endl;
    };

    ConversionResult teaching;
    std::vector<BatchConverter::Outcome> outcomes;
    BatchConverter::Summary summary;
    auto taught = [] (const ConversionResult& result)
    {
        for (const auto& line : result.taughtLines())
            std::cerr << "taught " << line << std::endl;
        for (const auto& warning : result.warnings)
            std::cerr << "moonwhisper-convert: warning: " << warning << std::endl;
    };
    if (! BatchConverter::run (options, teaching, outcomes, summary, finished, progress, taught))
        return fail (teaching.exitCode, teaching.error);
    clearProgress();
    std::cerr << countOf ((size_t) summary.files, "file", "files") << ", "
              << countOf (summary.notes, "note", "notes") << ", "
              << countOf ((size_t) summary.failed, "failure", "failures") << std::endl;
    return summary.exitCode;
}
} // namespace

int main (int argc, char** argv)
{
    // An interrupted conversion leaves no half-written file behind.
    TemporaryFiles::removeOnSignals();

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
    if (options.inputs.size() > 1)
        return convertBatch (options, terminal);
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
    {
        // Only the key on standard output, for key=$(moonwhisper-convert x.wav --print-key).
        if (result.keyUsed.isNotEmpty())
            std::cout << result.keyUsed << std::endl;
        return 0;
    }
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
