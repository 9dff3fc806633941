// moonwhisper-convert: runs the MOONWHISPER processor over an audio file and writes the
// notes it hears as a Standard MIDI File.

#include "tools/convert/BatchConverter.h"
#include "tools/cli/ConversionReport.h"
#include "tools/convert/ConverterOptions.h"
#include "tools/files/TemporaryFiles.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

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
        return ConversionReport::fail (2, error);
    if ((options.midiToStandardOutput || options.notesToStandardOutput) && standardOutputClosed)
        return ConversionReport::fail (1, "cannot write to standard output: it is closed");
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

    // A progress line for long files, only where a person watches. One input is a batch of
    // one, reported as itself.
    const bool terminal = isatty (fileno (stderr)) != 0;
    if (options.inputs.size() > 1)
        if (auto clash = BatchConverter::checkOutputs (options); clash.isNotEmpty())
            return ConversionReport::fail (2, clash);
    ConversionReport report (options, terminal);
    ConversionResult teaching;
    std::vector<BatchConverter::Outcome> outcomes;
    BatchConverter::Summary summary;
    if (! BatchConverter::run (
            options, teaching, outcomes, summary, [&report] (const BatchConverter::Outcome& o) { report.finished (o); },
            [&report] (int done, int files, double fraction) { report.progress (done, files, fraction); },
            [&report] (const ConversionResult& t) { report.taught (t); }))
        return ConversionReport::fail (teaching.exitCode, teaching.error);
    return report.summarise (summary);
}
