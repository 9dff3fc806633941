#pragma once

#include "tools/convert/ConversionResult.h"
#include "tools/convert/ConverterOptions.h"

#include <functional>

// --key auto, --scale auto and --print-key: hears the melody once with offline tracking in
// Chromatic mode (whatever tracking converts it), estimates its key and scale from the notes,
// then converts in Scale mode with them, or in Chromatic mode when no key explains the notes
// (or only reports them for --print-key). --print-key and the conversion decide alike: the
// same hearing, the same parts estimated.
class KeyPass
{
public:
    // One conversion with the key and scale as given: the converter without this pass.
    using Convert = std::function<ConversionResult (const ConverterOptions&, const ConversionProgress&)>;

    static ConversionResult run (const ConverterOptions& options, const ConversionProgress& progress, const Convert& convert);
};
