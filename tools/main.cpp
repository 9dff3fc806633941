// moonwhisper-convert: runs the MOONWHISPER processor over an audio file and writes the
// notes it hears as a Standard MIDI File.

#include "tools/BatchConverter.h"
#include "tools/Converter.h"
#include "tools/ConverterOptions.h"
#include "tools/TemporaryFiles.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <fcntl.h>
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

    // A closed standard output is held by /dev/null, so that no file opened later takes its
    // number and receives what -o - writes.
    const bool standardOutputClosed = fcntl (STDOUT_FILENO, F_GETFD) < 0;
    if (standardOutputClosed)
        if (const int null = open ("/dev/null", O_WRONLY); null >= 0 && null != STDOUT_FILENO)
        {
            dup2 (null, STDOUT_FILENO);
            close (null);
        }

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    ConverterOptions options;
    juce::String error;
    if (! ConverterOptions::parse (args, options, error))
        return fail (2, error);
    if (options.midiToStandardOutput && standardOutputClosed)
        return fail (1, "cannot write to standard output: it is closed");
    if (options.showHelp)
    {
        std::cout << ConverterOptions::helpText();
        return 0;
    }
    if (options.showVersion)
    {
        std::cout << "moonwhisper-convert " << MOONWHISPER_VERSION << std::endl;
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
    // With -o - standard output carries the MIDI file, so the list goes to standard error.
    if (options.print)
        (options.midiToStandardOutput ? std::cerr : std::cout) << Converter::formatNotes (result.notes) << std::flush;

    if (options.printKey)
    {
        // Only the key on standard output, for key=$(moonwhisper-convert x.wav --print-key).
        if (result.keyUsed.isNotEmpty())
            std::cout << result.keyUsed << std::endl;
        return 0;
    }
    for (const auto& output : result.written)
        std::cerr << (output.what == "the state" ? "saved " : "wrote ") << output.what << " to " << output.where << std::endl;
    return 0;
}
