/*
 * Turns option text into checked or normalised values, and numbers into text. Pad lookup compares
 * names in squashed form, so case, spaces, '-' and '_' don't matter, while the gate reader
 * range-checks a decibel figure before making it a linear level.
 */
#include "tools/cli/ConverterOptionValues.h"
#include "tools/convert/ConverterOptions.h"

#include "core/shared/DrumPads.h"

#include <cmath>
#include <cstdio>

namespace OptionValues
{
bool numberInRange (const juce::String& text, double low, double high, double& value)
{
    // Signs and exponents are refused too. The two searches agree for one point or none, so
    // "1.2.3" fails and "5" passes.
    if (text.isEmpty() || ! text.containsOnly ("0123456789.") || text.indexOfChar ('.') != text.lastIndexOfChar ('.')
        || text == "." || text.length() > 12)
        return false;
    value = text.getDoubleValue();
    return value >= low && value <= high;
}

juce::String sharpKeyName (const juce::String& text)
{
    const auto t = text.trim();
    if (t.length() != 2 || (t[1] != 'b' && t[1] != 'B'))
        return text;
    // The letter's position picks the note a semitone lower: "Db" has index 1 and gives "C#",
    // while "Cb" wraps to "B".
    const juce::String letters = "CDEFGAB";
    const int letter = letters.indexOfChar (juce::CharacterFunctions::toUpperCase (t[0]));
    const char* const flats[] = { "B", "C#", "D#", "E", "F#", "G#", "A#" };
    return letter >= 0 ? juce::String (flats[letter]) : text;
}

juce::String squashed (const juce::String& text)
{
    return text.toLowerCase().removeCharacters (" -_");
}

juce::String number (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", value);
    return text;
}
} // namespace OptionValues

int ConverterOptions::padFromText (const juce::String& text)
{
    const auto key = OptionValues::squashed (text.trim());
    if (key.length() == 1 && key.containsOnly ("01234567"))
        return key.getIntValue();
    for (int pad = 0; pad < numDrumPads; ++pad)
        if (key == OptionValues::squashed (drumPadNames[(size_t) pad]))
            return pad;
    return -1;
}

bool ConverterOptions::gateFromText (const juce::String& text, juce::String& level)
{
    const auto trimmed = text.trim();
    if (! trimmed.endsWithIgnoreCase ("db"))
    {
        // Text without the suffix passes unchecked, so true doesn't prove it is a number.
        level = text;
        return true;
    }
    auto number = trimmed.dropLastCharacters (2).trim();
    const bool negative = number.startsWithChar ('-');
    if (negative || number.startsWithChar ('+'))
        number = number.substring (1);
    double decibels = 0.0;
    if (! OptionValues::numberInRange (number, 0.0, 200.0, decibels))
        return false;
    // The sign, taken off because numberInRange refuses it, returns here: "-20 dB" gives
    // 10^(-20/20) = 0.1.
    level = juce::String (std::pow (10.0, (negative ? -decibels : decibels) / 20.0), 8);
    return true;
}
