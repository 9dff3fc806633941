/*
 * Sets one processor parameter from command-line text. The id finds the parameter, its type
 * decides how the text is read (a choice by name, anything else as a number), and the value is
 * handed over in normalised form. A refusal comes back as a message that names the option and what
 * it accepts.
 */
#include "tools/convert/ParameterText.h"

#include "core/shared/DrumPads.h"
#include "core/plugin/MoonwhisperProcessor.h"

#include <cmath>

namespace
{
// getDoubleValue alone would read "12abc" as 12 and "abc" as 0, so the whole text is checked
// first: an optional sign, then digits with at most one point. "1e3", " 5" and "." are refused.
bool isStrictNumber (const juce::String& text)
{
    auto t = text.trim();
    if (t.isEmpty() || t != text)
        return false;
    if (t.startsWithChar ('-') || t.startsWithChar ('+'))
        t = t.substring (1);
    return t.isNotEmpty() && t.containsOnly ("0123456789.") && t.indexOfChar ('.') == t.lastIndexOfChar ('.')
           && t != ".";
}

// How the user named the parameter on the command line.
juce::String optionName (const juce::String& id)
{
    if (id.startsWith ("padNote"))
        return "--pad-note " + juce::String (drumPadNames[(size_t) juce::jlimit (0, 7, id.getTrailingIntValue())]);
    return "--" + id;
}
} // namespace

juce::String ParameterText::apply (MoonwhisperProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        return "unknown parameter '" + id + "'";

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
        {
            if (choice->choices[i].equalsIgnoreCase (text))
            {
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) i));
                return {};
            }
        }
        return "invalid value '" + text + "' for " + optionName (id) + " (choose " + choice->choices.joinIntoString (", ") + ")";
    }

    const auto range = parameter->getNormalisableRange();
    const bool integer = dynamic_cast<juce::AudioParameterInt*> (parameter) != nullptr;
    // For an integer parameter the point itself is refused, so "3.0" fails just as "3.5" does.
    const bool valid = isStrictNumber (text) && (! integer || ! text.containsChar ('.'));
    const double value = text.getDoubleValue();
    if (! valid || ! std::isfinite (value) || value < range.start - 1e-9 || value > range.end + 1e-9)
    {
        return "invalid value '" + text + "' for " + optionName (id) + " (use " + (integer ? "a whole number " : "a number ")
               + juce::String (range.start) + " to " + juce::String (range.end) + ")";
    }
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    return {};
}
