#pragma once

#include "tools/convert/ConverterOptions.h"

#include <vector>

// What parsing the command line keeps besides the options themselves.
struct OptionParsing
{
    ConverterOptions& options;
    juce::String& error;
    bool strengthGiven = false;   // --quantize-strength, which needs --quantize

    bool fail (const juce::String& message)
    {
        error = message;
        return false;
    }
};

// One row per option of the converter, in the order --help lists them: the parser, its
// spelling hints, --help (and so the manual page) and the README's check all read this table.
struct ConverterOptionRow
{
    // Where --help lists the option.
    enum class Group
    {
        main,      // "options:"
        batch,     // after "several inputs"
        drums,     // "drums"
        states,    // "saved states"
        help       // at the end
    };

    const char* name;               // as --help spells it; lower case is accepted too
    const char* shortName;          // "-o" or "-h", else nullptr
    const char* value;              // what follows it in --help ("FILE"), or nullptr for a flag
    Group group;
    // --help's text, lines apart by '\n'. For an option that sets a parameter, {range},
    // {default}, {choices} (" | " apart, quoted when they hold a space), {names} (" " apart),
    // {defaults} (of every parameter it sets) and {decibels} come from the parameter table;
    // for others {range} is low..high below.
    const char* help;
    double low = 0.0, high = 0.0;   // the range of a number it takes, when it has its own
    // Applies the option, given as `given` (its documented spelling), with its value (empty
    // for a flag). Returns false with parsing's error set for a value it refuses.
    bool (*apply) (OptionParsing& parsing, const ConverterOptionRow& row, const juce::String& given,
                   const juce::String& value) = nullptr;

    // The usage column of --help: "-o, --output FILE".
    juce::String usage() const;
};

const std::vector<ConverterOptionRow>& converterOptionTable();

// --help's lines for the options of one group, from their rows.
juce::String optionHelpLines (ConverterOptionRow::Group group);

// A row's help text with its parameter's values filled in.
juce::String expandedHelp (const ConverterOptionRow& row);
