/*
 * Turns the results of a run into text on the two standard streams. Progress calls keep rewriting
 * one line until finished or summarise erases it, and finished then passes the result to the
 * single-input or the batch form. The progress line is shared state: text printed while it stands
 * would run into it, so it is cleared first. Exit codes are only passed through, not worked out
 * here.
 */
#include "tools/cli/ConversionReport.h"

#include "tools/convert/Converter.h"

#include <iostream>

namespace
{
juce::String countOf (size_t n, const char* one, const char* many)
{
    return juce::String (n) + " " + (n == 1 ? one : many);
}
} // namespace

// The options are held by reference, so they must outlive the report. Whether this is a batch is
// settled here, from the number of inputs.
ConversionReport::ConversionReport (const ConverterOptions& optionsToUse, bool isTerminal)
    : options (optionsToUse), terminal (isTerminal), batch (optionsToUse.inputs.size() > 1)
{
}

int ConversionReport::fail (int code, const juce::String& message)
{
    std::cerr << "moonwhisper-convert: error: " << message << std::endl;
    return code;
}

// A progress line for long files, only where a person watches.
void ConversionReport::progress (int done, int files, double fraction)
{
    // Truncated, not rounded: 0.999 shows 99%, and 100% appears only once the fraction reaches 1.
    const int percent = (int) (fraction * 100.0);
    // An unchanged percentage is not printed again, which keeps frequent calls from flooding the
    // terminal.
    if (! terminal || percent == lastPercent)
        return;
    lastPercent = percent;
    progressShown = true;
    if (batch)
        std::cerr << "\rconverting " << files << " files: " << done << " done, " << percent << "%" << std::flush;
    else
        std::cerr << "\rconverting " << options.input.getFileName() << ": " << percent << "%" << std::flush;
}

void ConversionReport::clearProgress()
{
    // The carriage return goes back to the line's start and the escape sequence erases to its end.
    // progressShown is set only on a terminal, so the sequence stays out of redirected output.
    if (progressShown)
        std::cerr << "\r\033[K" << std::flush;
    progressShown = false;
}

void ConversionReport::taught (const ConversionResult& teaching)
{
    for (const auto& line : teaching.taughtLines())
        std::cerr << "taught " << line << std::endl;
    for (const auto& warning : teaching.warnings)
        std::cerr << "moonwhisper-convert: warning: " << warning << std::endl;
}

void ConversionReport::finished (const BatchConverter::Outcome& outcome)
{
    clearProgress();
    if (batch)
    {
        // The line was just erased, so the next progress call has to redraw it even if the
        // percentage is the same.
        lastPercent = -1;
        reportInBatch (outcome);
    }
    else
        reportOne (outcome.result);
}

void ConversionReport::reportOne (const ConversionResult& result)
{
    if (result.exitCode != 0)
    {
        // The returned code is dropped here; the exit status comes from summarise.
        fail (result.exitCode, result.error);
        return;
    }
    if (result.detectedKey.isNotEmpty())
        std::cerr << "key: " << result.detectedKey << std::endl;
    else if (options.printKey)
        std::cerr << "key: none found (no notes heard)" << std::endl;
    for (const auto& notice : result.notices)
        std::cerr << notice << std::endl;
    // Prints the taught pads and also the warnings of this result, so warnings need no loop of
    // their own here.
    taught (result);
    // With -o - or --notes - standard output carries the file, so the list goes to standard error.
    if (options.print)
        (options.midiToStandardOutput || options.notesToStandardOutput ? std::cerr : std::cout)
            << Converter::formatNotes (result.notes) << std::flush;

    if (options.printKey)
    {
        // Only the key on standard output, for key=$(moonwhisper-convert x.wav --print-key).
        if (result.keyUsed.isNotEmpty())
            std::cout << result.keyUsed << std::endl;
        return;
    }
    // Reached only without --print-key, whose branch above returns first.
    for (const auto& output : result.written)
        std::cerr << (output.what == "the state" ? "saved " : "wrote ") << output.what << " to " << output.where << std::endl;
}

void ConversionReport::reportInBatch (const BatchConverter::Outcome& outcome)
{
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
    for (const auto& notice : result.notices)
        std::cerr << name << ": " << notice << std::endl;
    // A warning that already holds the input's full path is printed as it is; the others get the
    // file name in front.
    for (const auto& warning : result.warnings)
        std::cerr << "moonwhisper-convert: warning: "
                  << (warning.contains (outcome.input.getFullPathName()) ? juce::String() : name + ": ") << warning << std::endl;
    // Standard output is free for the list here: the option parser refuses both -o - and --notes
    // with several inputs.
    if (options.print)
        std::cout << name << ":\n" << Converter::formatNotes (result.notes) << std::flush;
    if (options.printKey && result.keyUsed.isNotEmpty())
        std::cout << name << ": " << result.keyUsed << std::endl;
    // An empty File means that no MIDI file was written for this input.
    if (outcome.output != juce::File() && ! options.printKey)
        std::cerr << "wrote " << countOf (result.notes.size(), "note", "notes") << " to " << outcome.output.getFullPathName()
                  << std::endl;
}

int ConversionReport::summarise (const BatchConverter::Summary& summary)
{
    // Needed even after the last finished call, since progress may have drawn the line again
    // since.
    clearProgress();
    if (batch)
        std::cerr << countOf ((size_t) summary.files, "file", "files") << ", " << countOf (summary.notes, "note", "notes") << ", "
                  << countOf ((size_t) summary.failed, "failure", "failures") << std::endl;
    return summary.exitCode;
}
