/*
 * Turns the teaching tallies into printable lines and builds the result that a failed run returns.
 */
#include "tools/convert/ConversionResult.h"

#include "core/shared/DrumPads.h"

juce::StringArray ConversionResult::taughtLines() const
{
    juce::StringArray lines;
    // The pad indexes drumPadNames unchecked, so it must be a valid pad, never -1.
    for (const auto& t : taught)
        lines.add (juce::String (drumPadNames[(size_t) t.pad]) + ": " + juce::String (t.hits) + (t.hits == 1 ? " hit" : " hits")
                   + (t.passedOver > 0 ? ", " + juce::String (t.passedOver) + (t.passedOver == 1 ? " sound" : " sounds")
                                             + " passed over"
                                       : juce::String()));
    return lines;
}

ConversionResult ConversionResult::failure (int code, const juce::String& message)
{
    // Everything else keeps its default, so a failure carries no notes.
    ConversionResult result;
    result.exitCode = code;
    result.error = message;
    return result;
}
