#pragma once

#include <juce_core/juce_core.h>

// How the converter's options read the values typed after them.
namespace OptionValues
{
// A plain decimal number (digits with at most one point) within [low, high].
bool numberInRange (const juce::String& text, double low, double high, double& value);

// A key name with a flat ("Db", "eb", any case) as the key parameter's sharp name; other text
// as given.
juce::String sharpKeyName (const juce::String& text);

// Lower case without spaces, '-' and '_': how pad names are compared.
juce::String squashed (const juce::String& text);

// A number as --help and the error messages write it: "0.001", "0.5", "127".
juce::String number (double value);
} // namespace OptionValues
