/*
 * Reads the command line into ConverterOptions. parse walks the arguments once, collecting inputs
 * and handing each option with its value to the apply function of its table row, which stores it
 * or sets the error. Rules that involve several options wait for checkTogether after the loop, so
 * the order of the options does not matter to them. The first problem ends the parse with false
 * and a message. estimatesKey and estimatesScale answer later questions from the values stored
 * here.
 */
#include "tools/convert/ConverterOptions.h"

#include "core/shared/ParameterTable.h"
#include "tools/files/AudioInput.h"
#include "tools/cli/ConverterOptionTable.h"

#include <algorithm>

namespace
{
// The row of an option given in its documented spelling or in lower case, and that spelling;
// nullptr if none.
const ConverterOptionRow* documentedOption (const juce::String& arg, juce::String& spelling)
{
    // The spelling handed back is the documented one, so --pitchmode is reported as --pitchMode in
    // messages. The returned pointer stays valid because the table is static.
    for (const auto& row : converterOptionTable())
        for (const auto* name : { row.shortName, row.name })
            if (name != nullptr && (arg == name || arg == juce::String (name).toLowerCase()))
            {
                spelling = name;
                return &row;
            }
    return nullptr;
}

// The option a misspelt one most likely means (same letters, other case or dashes), or empty.
juce::String likelyOption (const juce::String& arg)
{
    // Dropping dashes and underscores makes --Pitch_Mode and -pitchmode both equal to pitchmode.
    // An argument made of dashes alone leaves an empty key, which matches nothing.
    const auto key = arg.toLowerCase().removeCharacters ("-_");
    for (const auto& row : converterOptionTable())
        for (const auto* name : { row.shortName, row.name })
            if (name != nullptr && key.isNotEmpty() && key == juce::String (name).toLowerCase().removeCharacters ("-_"))
                return name;
    return {};
}

// What the options ask for together, once each has been read.
bool checkTogether (const OptionParsing& parsing, juce::String& error)
{
    // The checks run from top to bottom and the first that fails supplies the message, so their
    // order decides what the user is told when several apply.
    const auto& options = parsing.options;
    auto fail = [&error] (const juce::String& message)
    {
        error = message;
        return false;
    };
    // A flag tells that the strength was typed, which the stored number alone could not show.
    if (parsing.strengthGiven && options.quantizeGrid <= 0.0)
        return fail ("--quantize-strength needs --quantize GRID");
    // Help and version need no input, and neither does a run that only saves a state.
    if (! options.showHelp && ! options.showVersion && options.input == juce::File() && options.saveStateFile == juce::File())
        return fail ("no input file given (see --help)");
    if (options.input == juce::File()
        && (options.output != juce::File() || options.midiToStandardOutput || options.audioOut != juce::File()
            || options.plotFile != juce::File() || options.notesFile != juce::File()))
        return fail ("-o, --notes, --audio-out and --plot need an input file to convert");
    if (options.keyAuto || options.scaleAuto || options.printKey)
    {
        // Each --pitchMode given is looked at, not only the last, and the stored text is still as
        // typed, hence the trim and the comparison without case.
        for (const auto& [id, text] : options.parameterValues)
            if (id == ParameterId::pitchMode && ! text.trim().equalsIgnoreCase ("scale"))
                return fail ("a detected key is used in Scale mode: leave out --pitchMode " + text);
        if (options.input == juce::File())
            return fail ("--key auto, --scale auto and --print-key need an input file to hear");
    }
    if ((options.output != juce::File() || options.midiToStandardOutput) && options.noMidi)
        return fail ("--no-midi writes no MIDI file: leave out -o");
    // With --print-key this is passed over, so that --no-midi gets the more fitting message of the
    // last check.
    if (options.noMidi && ! options.printKey && ! options.print && options.notesFile == juce::File()
        && options.audioOut == juce::File() && options.plotFile == juce::File() && options.saveStateFile == juce::File())
        return fail ("--no-midi with nothing else to write asks for nothing: add --notes, --print, --audio-out, --plot "
                     "or --save-state, or leave out --no-midi");
    if (options.midiToStandardOutput && options.notesToStandardOutput)
        return fail ("-o - and --notes - cannot both write standard output: name a file for one of them");
    if (options.inputs.size() > 1)
    {
        const auto count = juce::String (options.inputs.size());
        if (options.midiToStandardOutput)
            return fail ("-o - writes one MIDI file to standard output, so it takes one input, not " + count);
        if (options.output != juce::File() && ! options.outputFolder)
            return fail ("with several inputs -o names an existing folder (or a new one, ending in '/'), and '"
                         + options.output.getFullPathName() + "' is not one");
        // --notes - is caught here too, since it also sets notesFile.
        const std::pair<const juce::File*, const char*> single[] = {
            { &options.notesFile, "--notes" }, { &options.audioOut, "--audio-out" },
            { &options.plotFile, "--plot" }, { &options.saveStateFile, "--save-state" } };
        for (const auto& [file, name] : single)
            if (*file != juce::File())
                return fail (juce::String (name) + " names one file, so it takes one input, not " + count);
    }
    if (options.printKey
        && (options.output != juce::File() || options.noMidi || options.midiToStandardOutput || options.notesFile != juce::File()
            || options.audioOut != juce::File() || options.plotFile != juce::File() || options.saveStateFile != juce::File()
            || options.print))
        return fail ("--print-key only prints the key: leave out -o, --notes, --print, --audio-out, --plot and --save-state");
    return true;
}
} // namespace

bool ConverterOptions::parse (const juce::StringArray& args, ConverterOptions& options, juce::String& error)
{
    // Starts from the defaults, so nothing from an earlier parse into the same object remains.
    options = {};
    OptionParsing parsing { options, error };
    bool onlyFiles = false;

    for (int i = 0; i < args.size(); ++i)
    {
        juce::String arg = args[i];

        // --option=value is the same as --option value.
        bool inline_ = false;
        juce::String inlineValue;
        // Only long options are split, and at the first '=', so --teach=Kick=a.wav gives the value
        // Kick=a.wav. After -- an '=' belongs to the file name.
        if (! onlyFiles && arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            inline_ = true;
        }

        // A lone - means standard input, even after --.
        if (onlyFiles || ! arg.startsWith ("-") || arg == "-")
        {
            options.inputs.push_back (arg == "-" ? AudioInput::standardInput()
                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (arg));
            // input stays the first of inputs; the checks use it to ask whether there is any input
            // at all.
            if (options.input == juce::File())
                options.input = options.inputs.front();
            continue;
        }
        if (arg == "--")
        {
            onlyFiles = true;
            continue;
        }

        juce::String name;
        const auto* row = documentedOption (arg, name);
        if (row == nullptr)
        {
            const auto likely = likelyOption (arg);
            // A file whose name starts with '-' reads as an option: say how to give it.
            const bool looksLikeFile = juce::File::getCurrentWorkingDirectory().getChildFile (arg).exists()
                                       || (! arg.startsWith ("--") && arg.containsAnyOf ("./"));
            const auto hint = likely.isNotEmpty() ? "did you mean " + likely + "?"
                              : looksLikeFile     ? "a file whose name starts with '-' goes after --: -- " + arg
                                                  : juce::String ("see --help");
            return parsing.fail ("unknown option '" + arg + "' (" + hint + ")");
        }
        // The next argument is taken as the value even when it starts with '-', which lets -o -
        // and --octave -1 work. A form such as --notes= passes an empty value on, and the apply
        // function has to judge it.
        juce::String value;
        if (row->value == nullptr)
        {
            if (inline_)
                return parsing.fail ("option " + name + " takes no value");
        }
        else if (inline_)
            value = inlineValue;
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return parsing.fail ("option " + name + " needs a value");

        // No message is added here: an apply function that returns false has already set the
        // error.
        if (! row->apply (parsing, *row, name, value))
            return false;
    }
    return checkTogether (parsing, error);
}

// With any of --key auto, --scale auto and --print-key, the key and the scale are both
// estimated unless given on the command line, so --print-key says what --key auto uses.
bool ConverterOptions::estimatesKey() const
{
    // The flag is asked first because --key D --key auto leaves D among the parameter values, and
    // the later auto must win. With --scale auto --key D the flag is off and D is found, so the
    // key stays D.
    if (keyAuto)
        return true;
    return (scaleAuto || printKey) && std::none_of (parameterValues.begin(), parameterValues.end(),
                                                    [] (const auto& p) { return p.first == ParameterId::key; });
}

// Mirrors estimatesKey: --key auto alone estimates the scale too, while --key auto --scale Major
// keeps Major.
bool ConverterOptions::estimatesScale() const
{
    if (scaleAuto)
        return true;
    return (keyAuto || printKey) && std::none_of (parameterValues.begin(), parameterValues.end(),
                                                  [] (const auto& p) { return p.first == ParameterId::scale; });
}
