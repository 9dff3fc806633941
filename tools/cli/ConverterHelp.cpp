/*
 * Builds the text of --help from the option table and fixed prose. helpText calls optionHelpLines
 * once per group; that lays each row out in two columns and has expandedHelp replace the {tokens}
 * in the row's help with ranges, defaults and choices. These values come from the parameter table
 * when the option has an entry there, otherwise from the row itself, so changing a limit in the
 * table changes the help with it. Figures written in the prose have no such link and must be
 * edited by hand.
 */
#include "tools/convert/ConverterOptions.h"

#include "core/shared/ParameterTable.h"
#include "tools/cli/ConverterOptionTable.h"
#include "tools/cli/ConverterOptionValues.h"

#include <cmath>

namespace
{
using Group = ConverterOptionRow::Group;

// Shared by optionHelpLines, which pads and indents to this column, and by expandedHelp and
// choiceList, which count from it to know how full a line is. The three must agree or lists break
// in the wrong place.
constexpr int helpColumn = 24;   // where an option's help starts
constexpr int helpWidth = 92;    // no line of --help is longer

juce::String quotedChoice (const char* choice)
{
    const juce::String text (choice);
    // Quotes show that a choice with a space has to reach the program as one argument.
    return text.containsChar (' ') ? text.quoted() : text;
}

// The choices " | " apart, on as many lines as they need from `column` on.
juce::String choiceList (const ParameterRow& parameter, int column)
{
    juce::String list;
    for (int i = 0; i < parameter.numChoices; ++i)
    {
        const auto choice = quotedChoice (parameter.choices[i]);
        // The 3 is the width of the separator. At column 80 a choice of 9 characters ends exactly
        // at 92 and stays on the line; one of 10 goes to the next. The first choice is placed
        // without a check.
        if (i > 0 && column + 3 + choice.length() > helpWidth)
        {
            // Only the line break is written; the indentation is added later by optionHelpLines.
            // The column is set as if it were already there.
            list << " |\n";
            column = helpColumn;
        }
        else if (i > 0)
        {
            list << " | ";
            column += 3;
        }
        list << choice;
        column += choice.length();
    }
    return list;
}

juce::String defaultOf (const ParameterRow& parameter)
{
    // For a choice parameter the default is an index into its choices, so the name at that index
    // is shown instead of the number.
    return parameter.kind == ParameterKind::choice ? juce::String (parameter.choices[(int) parameter.defaultValue])
                                                   : OptionValues::number (parameter.defaultValue);
}

juce::String decibels (double level)
{
    // Level to decibels, rounded to a whole number: 0.0126 gives -37.99 and so -38dB. The level
    // must be above 0, as the logarithm of 0 is minus infinity.
    return OptionValues::number (std::round (20.0 * std::log10 (level))) + "dB";
}
} // namespace

// The short name comes first: -o, --output FILE. A row without a short name starts with the long
// one, and a switch, whose value is nullptr, ends after its name.
juce::String ConverterOptionRow::usage() const
{
    juce::String text;
    if (shortName != nullptr)
        text << shortName << ", ";
    text << name;
    if (value != nullptr)
        text << " " << value;
    return text;
}

// Copies the help text piece by piece: what stands before a brace goes out unchanged, the token
// between the braces is replaced, and the loop goes on with what follows. Replacements are not
// scanned again, so a brace inside one would be printed as it is.
juce::String expandedHelp (const ConverterOptionRow& row)
{
    const auto* parameter = parameterForOption (row.name);
    // An entry in the parameter table wins over the row's own limits, so for such options the row
    // can leave low and high at 0.
    const double low = parameter != nullptr ? parameter->low : row.low;
    const double high = parameter != nullptr ? parameter->high : row.high;
    juce::String text;
    juce::String rest = row.help;
    while (rest.isNotEmpty())
    {
        const int open = rest.indexOfChar ('{');
        if (open < 0)
        {
            text << rest;
            break;
        }
        text << rest.substring (0, open);
        // Each opening brace in a row's help needs its closing one, as the token is taken to end
        // there.
        const auto token = rest.substring (open + 1, rest.indexOfChar (open, '}'));
        // Skips the token and its two braces: for {range} at position 0 the rest starts at 7.
        rest = rest.substring (open + token.length() + 2);
        // The text after the last line break, or all of it when there is none yet, tells how far
        // the current line has got.
        const int column = helpColumn + text.fromLastOccurrenceOf ("\n", false, false).length();   // every line starts there
        if (token == "range")
            text << OptionValues::number (low) << ".." << OptionValues::number (high);
        else if (token == "default")
            text << defaultOf (*parameter);
        else if (token == "choices")
            text << choiceList (*parameter, column);
        else if (token == "names")
            text << juce::StringArray (parameter->choices, parameter->numChoices).joinIntoString (" ");
        else if (token == "decibels")
            text << decibels (low) << ".." << decibels (high);
        else if (token == "defaults")
        {
            // One option can set several parameters, as --pad-note does with one per pad, so the
            // whole table is searched and the defaults are listed in table order.
            juce::StringArray defaults;
            for (const auto& each : parameterTable)
                if (each.option != nullptr && juce::String (each.option) == row.name)
                    defaults.add (defaultOf (each));
            text << defaults.joinIntoString (" ");
        }
        else
            jassertfalse;   // a token no row should use
    }
    return text;
}

juce::String optionHelpLines (ConverterOptionRow::Group group)
{
    juce::String lines;
    // Rows keep the order they have in the table, so moving a row there moves it in the help.
    for (const auto& row : converterOptionTable())
    {
        if (row.group != group)
            continue;
        const auto usage = "  " + row.usage();
        // Usage includes its two leading spaces. For -o, --output FILE it is 19 characters long
        // and gets 5 spaces; from 23 characters on a single space is left, so the help cannot
        // touch the usage.
        lines << usage << juce::String::repeatedString (" ", juce::jmax (1, helpColumn - usage.length()));
        // The line breaks, whether typed in the row or put in by choiceList, are each followed by
        // an indent here, so help texts must not bring their own.
        auto help = juce::StringArray::fromLines (expandedHelp (row));
        lines << help.joinIntoString ("\n" + juce::String::repeatedString (" ", helpColumn)) << "\n";
    }
    return lines;
}

// The text of --help, which also makes the manual page (packaging/help2man.py): every option
// the parser takes is listed here, from the table of options.
juce::String ConverterOptions::helpText()
{
    // Each group has to be asked for by name: an option in a new group would be parsed but not
    // listed until a call for that group is added here.
    return "usage: moonwhisper-convert [options] INPUT\n"
           "       moonwhisper-convert [options] INPUT INPUT... [-o FOLDER] [--jobs N]\n"
           "       moonwhisper-convert [options] --teach PAD=FILE ... --save-state FILE\n"
           "\n"
           "Listens to an audio file (WAV, AIFF, FLAC or Ogg Vorbis; mono or stereo; any sample\n"
           "rate) with the MOONWHISPER processor and writes what it hears as a Standard MIDI File\n"
           "(one track, 960 ticks per quarter note at 120 bpm or --tempo). A file is read by what\n"
           "it holds, whatever its name; WAV may also be 64-bit float, mu-law, A-law or ADPCM.\n"
           "INPUT - reads standard input (then -o FILE is needed). Only the audio a file really\n"
           "holds is heard, whatever its header says; a damaged FLAC file, and a file with no\n"
           "audio, are refused. A WAV file whose data size was left at 0 by a program that\n"
           "streamed it is read to its end. Float samples that are not numbers (NaN, infinite)\n"
           "are heard as silence, and float samples beyond full scale as they are; a warning\n"
           "names either (--normalize reads the latter).\n"
           "\n"
           "options:\n"
           + optionHelpLines (Group::main)
           + "\n"
           "key detection (--key auto, --scale auto, --print-key): the melody is heard once with\n"
           "offline tracking in Chromatic mode. The key and the scale are both estimated unless\n"
           "one is given, from every scale above: first the scale whose notes hold the notes heard\n"
           "(a smaller scale wins when it holds them as well; harmonic minor, pentatonic and blues\n"
           "need clear evidence), then among the scales with the same notes the tonic that fits\n"
           "the Krumhansl-Kessler key profiles best (Major and Natural Minor before Dorian and\n"
           "Mixolydian). It is printed on standard error (\"key: Eb Major (confidence 0.82, 97% of\n"
           "the notes in the scale)\"; confidence is how well the tonic fits, 0..1) and the melody\n"
           "is converted with it in Scale mode. When more than 8% of the notes fall outside even\n"
           "the best scale, no key fits: that is said, and the melody is converted in Chromatic\n"
           "mode rather than moving sung notes to wrong ones.\n"
           "\n"
           "several inputs (a.wav b.flac takes/*.aiff): each is converted with the same options,\n"
           "its MIDI file written next to it (or into -o FOLDER); pads are taught once for all.\n"
           "A file that fails gets its error line and the others go on; the exit status is that\n"
           "of the worst failure. A summary ends the run (\"3 files, 41 notes, 1 failure\"); on a\n"
           "terminal one progress line follows the batch. --notes, --audio-out, --plot and\n"
           "--save-state name one file and take one input.\n"
           + optionHelpLines (Group::batch)
           + "\n"
           "drums (--mode Drums, which --teach chooses unless --mode is given):\n"
           + optionHelpLines (Group::drums)
           + "  Each drum note is written where its hit starts (the plug-in sends it 28-37 ms later,\n"
           "  once it has heard enough to know the pad) and lasts 60 ms, or until the same note\n"
           "  strikes again.\n"
           "\n"
           "saved states (parameters and taught pads):\n"
           + optionHelpLines (Group::states)
           + "\n"
           + optionHelpLines (Group::help)
           + "\n"
           "Every file written is named on standard error (\"wrote 14 notes to take.mid\"). A file\n"
           "is written whole or not at all: a regular file is replaced by renaming a complete copy\n"
           "over it, keeping its permissions; a symbolic link keeps pointing to the file it names,\n"
           "which is replaced; a device or named pipe (/dev/null, a FIFO) is written to, never\n"
           "replaced. When one output fails after others were written, its error line names them.\n"
           "No output may be a file the run reads (the input, a teaching file, the --state file),\n"
           "however its path is spelt: through a symbolic or a hard link it is refused before any\n"
           "work. A file you name (-o FILE, --notes, --audio-out, --plot, --save-state) is written\n"
           "where you say. The name the converter makes up for a MIDI file (INPUT.mid, or NAME.mid\n"
           "in -o FOLDER, for one file or a batch) replaces only a MIDI file MOONWHISPER wrote (its\n"
           "track is named MOONWHISPER), so converting again is easy; where another file stands\n"
           "under that name the conversion of that input is refused, unless --force.\n"
           "\n"
           "Options are spelt as shown here or in lower case (--pitchmode); --option=value is the\n"
           "same as --option value; after -- every argument is an input, even one whose name starts\n"
           "with '-' (moonwhisper-convert -- -take.wav). Choice values are matched without regard\n"
           "to case. Exit status:\n"
           "0 on success, 1 when a file cannot be read or written, 2 for a bad command line.\n";
}
