#pragma once

#include "tools/convert/BatchConverter.h"
#include "tools/convert/ConverterOptions.h"

// What moonwhisper-convert prints about a run, on standard error (and the notes or the key on
// standard output when asked): a progress line on a terminal, each file's key, warnings and
// outputs as it finishes, and for several inputs a summary. One input is reported as itself;
// in a batch of several each line names its file.
class ConversionReport
{
public:
    ConversionReport (const ConverterOptions& options, bool terminal);

    // "moonwhisper-convert: error: ..." on standard error; returns `code`.
    static int fail (int code, const juce::String& message);

    // The callbacks BatchConverter::run reports through.
    void progress (int filesDone, int files, double fraction);
    void taught (const ConversionResult& teaching);
    void finished (const BatchConverter::Outcome& outcome);

    // Ends the report once every file has finished. Returns the exit status.
    int summarise (const BatchConverter::Summary& summary);

private:
    void clearProgress();
    void reportOne (const ConversionResult& result);
    void reportInBatch (const BatchConverter::Outcome& outcome);

    const ConverterOptions& options;
    const bool terminal;
    const bool batch;   // several inputs
    bool progressShown = false;
    int lastPercent = -1;
};
