#include "tools/ConverterOptions.h"
#include "tools/AudioInput.h"

#include "core/shared/DrumPads.h"
#include "tools/AudioOutFormat.h"
#include "tools/NoteList.h"
#include "tools/GridQuantizer.h"
#include "tools/KeyNames.h"
#include "tools/PianoRoll.h"

#include <algorithm>
#include <cmath>

namespace
{
struct ParameterOption
{
    const char* flag;
    const char* parameterId;
};

// Options named after the melody and mode parameters.
const ParameterOption parameterOptions[] = {
    { "--mode", "mode" },         { "--pitchMode", "pitchMode" }, { "--key", "key" },
    { "--scale", "scale" },       { "--gate", "gate" },           { "--octave", "octave" },
    { "--bendRange", "bendRange" }, { "--sensitivity", "sensitivity" },
};

// Every option as --help spells it. Each is accepted in that spelling or in lower case.
const char* const optionNames[] = {
    "-o", "--output", "--notes", "--print", "--tempo", "--quantize", "--quantize-strength", "--velocity",
    "--block", "--audio-out", "--plot", "--monitor", "--no-sound", "--normalize", "--mode", "--pitchMode",
    "--key", "--scale", "--gate", "--octave", "--bendRange", "--tracking", "--teach", "--pad-note",
    "--sensitivity", "--state", "--save-state", "--print-key", "--jobs", "--no-midi", "-h", "--help", "--version",
};

// Options that take no value.
const char* const flagNames[] = { "--print", "--print-key", "--monitor", "--no-sound", "--normalize", "--no-midi", "-h", "--help", "--version" };

// The documented spelling of an option given in its own spelling or in lower case, or empty.
juce::String documentedOption (const juce::String& arg)
{
    for (const auto* name : optionNames)
        if (arg == name || arg == juce::String (name).toLowerCase())
            return name;
    return {};
}

// The option a misspelt one most likely means (same letters, other case or dashes), or empty.
juce::String likelyOption (const juce::String& arg)
{
    const auto key = arg.toLowerCase().removeCharacters ("-_");
    for (const auto* name : optionNames)
        if (key.isNotEmpty() && key == juce::String (name).toLowerCase().removeCharacters ("-_"))
            return name;
    return {};
}

// A key name with a flat ("Db", "eb", any case) as the key parameter's sharp name; other text
// as given.
juce::String sharpKeyName (const juce::String& text)
{
    const auto t = text.trim();
    if (t.length() != 2 || (t[1] != 'b' && t[1] != 'B'))
        return text;
    const juce::String letters = "CDEFGAB";
    const int letter = letters.indexOfChar (juce::CharacterFunctions::toUpperCase (t[0]));
    const char* const flats[] = { "B", "C#", "D#", "E", "F#", "G#", "A#" };
    return letter >= 0 ? juce::String (flats[letter]) : text;
}

juce::String squashed (const juce::String& text)
{
    return text.toLowerCase().removeCharacters (" -_");
}

// A plain decimal number (digits with at most one point) within [low, high].
bool numberInRange (const juce::String& text, double low, double high, double& value)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789.") || text.indexOfChar ('.') != text.lastIndexOfChar ('.')
        || text == "." || text.length() > 12)
        return false;
    value = text.getDoubleValue();
    return value >= low && value <= high;
}

const char* padList = "Kick, Snare, Hat, Open Hat, Tom, Clap, Crash, Ride or 0..7";
} // namespace

int ConverterOptions::padFromText (const juce::String& text)
{
    const auto key = squashed (text.trim());
    if (key.length() == 1 && key.containsOnly ("01234567"))
        return key.getIntValue();
    for (int pad = 0; pad < numDrumPads; ++pad)
        if (key == squashed (drumPadNames[(size_t) pad]))
            return pad;
    return -1;
}

bool ConverterOptions::gateFromText (const juce::String& text, juce::String& level)
{
    const auto trimmed = text.trim();
    if (! trimmed.endsWithIgnoreCase ("db"))
    {
        level = text;
        return true;
    }
    auto number = trimmed.dropLastCharacters (2).trim();
    const bool negative = number.startsWithChar ('-');
    if (negative || number.startsWithChar ('+'))
        number = number.substring (1);
    double decibels = 0.0;
    if (! numberInRange (number, 0.0, 200.0, decibels))
        return false;
    level = juce::String (std::pow (10.0, (negative ? -decibels : decibels) / 20.0), 8);
    return true;
}

bool ConverterOptions::parse (const juce::StringArray& args, ConverterOptions& options, juce::String& error)
{
    options = {};
    bool onlyFiles = false;
    bool strengthGiven = false;

    for (int i = 0; i < args.size(); ++i)
    {
        juce::String arg = args[i];

        // --option=value is the same as --option value.
        bool inline_ = false;
        juce::String inlineValue;
        if (! onlyFiles && arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            inline_ = true;
        }
        if (! onlyFiles && arg.startsWith ("-") && arg != "-" && arg != "--")
        {
            const auto documented = documentedOption (arg);
            if (documented.isEmpty())
            {
                const auto likely = likelyOption (arg);
                error = "unknown option '" + arg + "' ("
                        + (likely.isNotEmpty() ? "did you mean " + likely + "?" : juce::String ("see --help")) + ")";
                return false;
            }
            arg = documented;
            for (const auto* flag : flagNames)
                if (inline_ && arg == flag)
                {
                    error = "option " + arg + " takes no value";
                    return false;
                }
        }

        auto takeValue = [&] (juce::String& value) -> bool
        {
            if (inline_)
            {
                value = inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
            {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };

        if (onlyFiles || ! arg.startsWith ("-") || arg == "-")
        {
            options.inputs.push_back (arg == "-" ? AudioInput::standardInput()
                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (arg));
            if (options.input == juce::File())
                options.input = options.inputs.front();
            continue;
        }

        if (arg == "--")
        {
            onlyFiles = true;
            continue;
        }
        if (arg == "-h" || arg == "--help")
        {
            options.showHelp = true;
            continue;
        }
        if (arg == "--version")
        {
            options.showVersion = true;
            continue;
        }
        if (arg == "--print")
        {
            options.print = true;
            continue;
        }
        if (arg == "--print-key")
        {
            options.printKey = true;
            continue;
        }
        if (arg == "--normalize")
        {
            options.normalize = true;
            continue;
        }
        if (arg == "--no-midi")
        {
            options.noMidi = true;
            continue;
        }

        juce::String value;
        if (arg == "-o" || arg == "--output")
        {
            if (! takeValue (value))
                return false;
            if (value.isEmpty())
            {
                error = "option " + arg + " needs a file name";
                return false;
            }
            options.midiToStandardOutput = value == "-";
            options.output = options.midiToStandardOutput ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (value);
            // A trailing '/' or an existing folder: NAME.mid goes into it.
            options.outputFolder = ! options.midiToStandardOutput && (value.endsWithChar ('/') || options.output.isDirectory());
            const auto extension = options.output.getFileExtension().toLowerCase();
            if (! options.midiToStandardOutput && ! options.outputFolder && extension.isNotEmpty() && extension != ".mid"
                && extension != ".midi" && extension != ".smf")
            {
                error = "option " + arg + " writes a MIDI file, named .mid, .midi or .smf, got '" + value
                        + "' (--audio-out writes audio)";
                return false;
            }
            continue;
        }
        if (arg == "--notes")
        {
            if (! takeValue (value))
                return false;
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            NoteList::Format format;
            if (value.isEmpty() || ! NoteList::formatFor (file, format))
            {
                error = "option --notes needs a file name ending in .csv or .json, got '" + value + "'";
                return false;
            }
            options.notesFile = file;
            continue;
        }
        if (arg == "--monitor" || arg == "--no-sound")
        {
            options.parameterValues.emplace_back (arg == "--monitor" ? "monitor" : "internalSound",
                                                  arg == "--monitor" ? "1" : "0");
            continue;
        }
        if (arg == "--audio-out" || arg == "--plot")
        {
            if (! takeValue (value))
                return false;
            if (value.isEmpty())
            {
                error = "option " + arg + " needs a file name";
                return false;
            }
            PianoRoll::Format plotFormat;
            if (arg == "--plot" && ! PianoRoll::formatFor (juce::File::getCurrentWorkingDirectory().getChildFile (value), plotFormat))
            {
                error = "option --plot needs a file name ending in .png, .jpg, .jpeg or .svg, got '" + value + "'";
                return false;
            }
            (arg == "--plot" ? options.plotFile : options.audioOut) = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            if (arg == "--audio-out" && AudioOutFormat::forFile (options.audioOut) == nullptr)
            {
                error = "option --audio-out writes " + juce::String (AudioOutFormat::extensions) + " audio, got '" + value + "'";
                return false;
            }
            continue;
        }
        if (arg == "--state" || arg == "--save-state")
        {
            if (! takeValue (value))
                return false;
            if (value.isEmpty())
            {
                error = "option " + arg + " needs a file name";
                return false;
            }
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            if (arg == "--save-state")
            {
                options.saveStateFile = file;
                continue;
            }
            if (options.stateFile != juce::File())
            {
                error = "--state given twice";
                return false;
            }
            options.stateFile = file;
            continue;
        }
        if (arg == "--tracking")
        {
            if (! takeValue (value))
                return false;
            const auto choice = value.trim().toLowerCase();
            if (choice != "offline" && choice != "live" && choice != "steady")
            {
                error = "invalid tracking '" + value + "' (use offline, live or steady)";
                return false;
            }
            options.tracking = choice == "live" ? Tracking::live : (choice == "steady" ? Tracking::steady : Tracking::offline);
            continue;
        }
        if (arg == "--velocity")
        {
            if (! takeValue (value))
                return false;
            const auto choice = value.trim().toLowerCase();
            double fixed = 0.0;
            if (choice == "heard" || choice == "scaled")
                options.velocity = choice == "heard" ? Velocity::heard : Velocity::scaled;
            else if (choice.startsWith ("fixed:") && numberInRange (choice.fromFirstOccurrenceOf (":", false, false), 1.0, 127.0, fixed)
                     && ! choice.containsChar ('.'))
            {
                options.velocity = Velocity::fixed;
                options.fixedVelocity = (int) fixed;
            }
            else
            {
                error = "invalid velocity '" + value + "' (use heard, scaled or fixed:N with N 1 to 127)";
                return false;
            }
            continue;
        }
        if (arg == "--tempo")
        {
            if (! takeValue (value))
                return false;
            if (! numberInRange (value, 20.0, 400.0, options.tempo))
            {
                error = "invalid tempo '" + value + "' (use 20 to 400 bpm)";
                return false;
            }
            continue;
        }
        if (arg == "--quantize")
        {
            if (! takeValue (value))
                return false;
            options.quantizeGrid = GridQuantizer::gridInQuarters (value);
            if (options.quantizeGrid <= 0.0)
            {
                error = "invalid grid '" + value + "' for --quantize (use " + GridQuantizer::gridNames() + ")";
                return false;
            }
            continue;
        }
        if (arg == "--quantize-strength")
        {
            if (! takeValue (value))
                return false;
            double percent = 0.0;
            if (! numberInRange (value, 0.0, 100.0, percent))
            {
                error = "invalid quantize strength '" + value + "' (use 0 to 100 percent)";
                return false;
            }
            options.quantizeStrength = percent / 100.0;
            strengthGiven = true;
            continue;
        }
        if (arg == "--jobs")
        {
            if (! takeValue (value))
                return false;
            double jobs = 0.0;
            if (! numberInRange (value, 1.0, 64.0, jobs) || value.containsChar ('.'))
            {
                error = "invalid number of jobs '" + value + "' (use 1 to 64)";
                return false;
            }
            options.jobs = (int) jobs;
            continue;
        }
        if (arg == "--block")
        {
            if (! takeValue (value))
                return false;
            const bool digits = value.isNotEmpty() && value.containsOnly ("0123456789") && value.length() <= 6;
            const int size = digits ? value.getIntValue() : 0;
            if (size < 1 || size > 65536)
            {
                error = "invalid block size '" + value + "' (use 1 to 65536 samples)";
                return false;
            }
            options.blockSize = size;
            continue;
        }

        if (arg == "--pad-note" || arg == "--teach")
        {
            if (! takeValue (value))
                return false;
            const int equals = value.indexOfChar ('=');
            const auto padText = value.substring (0, juce::jmax (equals, 0));
            const auto rest = equals >= 0 ? value.substring (equals + 1) : juce::String();
            const int pad = padFromText (padText);
            if (equals <= 0 || rest.isEmpty())
            {
                error = "option " + arg + " needs PAD=" + (arg == "--teach" ? "FILE" : "NOTE") + ", got '" + value + "'";
                return false;
            }
            if (pad < 0)
            {
                error = "unknown pad '" + padText + "' in " + arg + " (use " + padList + ")";
                return false;
            }
            if (arg == "--teach")
                options.teachFiles.emplace_back (pad, juce::File::getCurrentWorkingDirectory().getChildFile (rest));
            else
                options.parameterValues.emplace_back ("padNote" + juce::String (pad), rest);
            continue;
        }

        bool matched = false;
        for (const auto& option : parameterOptions)
        {
            if (arg == option.flag)
            {
                if (! takeValue (value))
                    return false;
                if ((arg == "--key" || arg == "--scale") && value.trim().equalsIgnoreCase ("auto"))
                {
                    (arg == "--key" ? options.keyAuto : options.scaleAuto) = true;
                    matched = true;
                    break;
                }
                if (arg == "--key" || arg == "--scale")
                    (arg == "--key" ? options.keyAuto : options.scaleAuto) = false;   // the last one given wins
                if (arg == "--key")
                    value = sharpKeyName (value);
                if (arg == "--scale")
                    value = KeyNames::scaleChoice (value);
                if (juce::String (option.parameterId) == "gate")
                {
                    const auto typed = value;
                    if (! gateFromText (typed, value))
                    {
                        error = "invalid value '" + typed + "' for --gate (use 0.001 to 0.08, or -60dB to -22dB)";
                        return false;
                    }
                    const double level = value.getDoubleValue();
                    if (typed.trim().endsWithIgnoreCase ("db") && (level < 0.001 - 1e-9 || level > 0.08 + 1e-9))
                    {
                        error = "invalid value '" + typed + "' for --gate (use -60dB to -22dB, or 0.001 to 0.08)";
                        return false;
                    }
                }
                options.parameterValues.emplace_back (option.parameterId, value);
                matched = true;
                break;
            }
        }
        if (! matched)
        {
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        }
    }

    if (strengthGiven && options.quantizeGrid <= 0.0)
    {
        error = "--quantize-strength needs --quantize GRID";
        return false;
    }
    if (! options.showHelp && ! options.showVersion && options.input == juce::File() && options.saveStateFile == juce::File())
    {
        error = "no input file given (see --help)";
        return false;
    }
    if (options.input == juce::File()
        && (options.output != juce::File() || options.midiToStandardOutput || options.audioOut != juce::File()
            || options.plotFile != juce::File() || options.notesFile != juce::File()))
    {
        error = "-o, --notes, --audio-out and --plot need an input file to convert";
        return false;
    }
    if (options.keyAuto || options.scaleAuto || options.printKey)
    {
        for (const auto& [id, text] : options.parameterValues)
            if (id == "pitchMode" && ! text.trim().equalsIgnoreCase ("scale"))
            {
                error = "a detected key is used in Scale mode: leave out --pitchMode " + text;
                return false;
            }
        if (options.input == juce::File())
        {
            error = "--key auto, --scale auto and --print-key need an input file to hear";
            return false;
        }
    }
    if ((options.output != juce::File() || options.midiToStandardOutput) && options.noMidi)
    {
        error = "--no-midi writes no MIDI file: leave out -o";
        return false;
    }
    if (options.inputs.size() > 1)
    {
        if (options.midiToStandardOutput)
        {
            error = "-o - writes one MIDI file to standard output, so it takes one input, not " + juce::String (options.inputs.size());
            return false;
        }
        if (options.output != juce::File() && ! options.outputFolder)
        {
            error = "with several inputs -o names an existing folder (or a new one, ending in '/'), and '"
                    + options.output.getFullPathName() + "' is not one";
            return false;
        }
        const std::pair<const juce::File*, const char*> single[] = {
            { &options.notesFile, "--notes" }, { &options.audioOut, "--audio-out" },
            { &options.plotFile, "--plot" }, { &options.saveStateFile, "--save-state" } };
        for (const auto& [file, name] : single)
            if (*file != juce::File())
            {
                error = juce::String (name) + " names one file, so it takes one input, not " + juce::String (options.inputs.size());
                return false;
            }
    }
    if (options.printKey
        && (options.output != juce::File() || options.noMidi || options.midiToStandardOutput || options.notesFile != juce::File()
            || options.audioOut != juce::File() || options.plotFile != juce::File() || options.saveStateFile != juce::File()
            || options.print))
    {
        error = "--print-key only prints the key: leave out -o, --notes, --print, --audio-out, --plot and --save-state";
        return false;
    }
    return true;
}

// With any of --key auto, --scale auto and --print-key, the key and the scale are both
// estimated unless given on the command line, so --print-key says what --key auto uses.
bool ConverterOptions::estimatesKey() const
{
    if (keyAuto)
        return true;
    return (scaleAuto || printKey)
           && std::none_of (parameterValues.begin(), parameterValues.end(), [] (const auto& p) { return p.first == "key"; });
}

bool ConverterOptions::estimatesScale() const
{
    if (scaleAuto)
        return true;
    return (keyAuto || printKey)
           && std::none_of (parameterValues.begin(), parameterValues.end(), [] (const auto& p) { return p.first == "scale"; });
}
