#pragma once

#include "tools/convert/Converter.h"
#include "tools/convert/ConverterOptions.h"

#include <functional>
#include <vector>

// Converts several recordings with the same options, a few at a time. Pads are taught once,
// before the first file, and every file starts from the state taught. A file that fails does
// not stop the others. One input (or none, when only teaching) is a batch of one: converted
// with the options as given, teaching included, and -o naming its file.
class BatchConverter
{
public:
    struct Outcome
    {
        juce::File input;
        juce::File output;         // the MIDI file written (none with --no-midi)
        ConversionResult result;
    };

    struct Summary
    {
        int files = 0;
        int failed = 0;
        size_t notes = 0;
        int exitCode = 0;          // the highest exit code of a failed file, 0 when none failed
    };

    // Called as each file finishes and as the batch progresses, one call at a time.
    using Finished = std::function<void (const Outcome&)>;
    using Progress = std::function<void (int filesDone, int files, double fraction)>;
    using Taught = std::function<void (const ConversionResult& teaching)>;

    // Where the MIDI file of `input` goes: next to it, or into the folder given with -o.
    static juce::File outputFor (const ConverterOptions& options, const juce::File& input);

    // Two inputs that would write one file, or an output that is an input: the error line.
    static juce::String checkOutputs (const ConverterOptions& options);

    // The number of conversions run at once: --jobs, or one per core.
    static int jobsFor (const ConverterOptions& options);

    // Creates the -o folder when missing, teaches (when asked) and converts every input. Returns
    // false with `teaching` holding the error when either failed, so nothing was converted.
    static bool run (const ConverterOptions& options, ConversionResult& teaching, std::vector<Outcome>& outcomes,
                     Summary& summary, const Finished& finished = {}, const Progress& progress = {},
                     const Taught& taught = {});

private:
    static void runOne (const ConverterOptions& options, std::vector<Outcome>& outcomes, Summary& summary,
                        const Finished& finished, const Progress& progress);
    static void count (const Outcome& outcome, Summary& summary);
};
