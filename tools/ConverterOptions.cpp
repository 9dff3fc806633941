#include "tools/ConverterOptions.h"
#include "tools/AudioInput.h"

#include "core/DrumPads.h"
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

juce::String ConverterOptions::helpText()
{
    return "usage: moonwhisper-convert [options] INPUT\n"
           "       moonwhisper-convert [options] INPUT INPUT... [-o FOLDER] [--jobs N]\n"
           "       moonwhisper-convert [options] --teach PAD=FILE ... --save-state FILE\n"
           "\n"
           "Listens to an audio file (WAV, AIFF, FLAC or Ogg Vorbis; mono or stereo; any sample\n"
           "rate) with the MOONWHISPER processor and writes what it hears as a Standard MIDI File\n"
           "(one track, 960 ticks per quarter note at 120 bpm or --tempo). A file is read by what\n"
           "it holds, whatever its name; WAV may also be 64-bit float, mu-law, A-law or ADPCM.\n"
           "INPUT - reads standard input (then -o FILE is needed). Only the audio a file really\n"
           "holds is heard, whatever its header says; a damaged FLAC file is refused.\n"
           "\n"
           "options:\n"
           "  -o, --output FILE     MIDI file to write, FILE.mid, .midi, .smf or without an extension\n"
           "                        (default: INPUT with the extension .mid); a folder, existing or\n"
           "                        given with a trailing '/' (then created), to write NAME.mid into;\n"
           "                        - for standard output (then --print lists on standard error)\n"
           "  --no-midi             write no MIDI file (only what --notes, --audio-out, --plot or\n"
           "                        --save-state ask for)\n"
           "  --notes FILE          also write the notes heard as a list, FILE.csv or FILE.json:\n"
           "                        onset and offset in seconds, MIDI note (a drum pad's note) and\n"
           "                        velocity. CSV has the header onset,offset,note,velocity and one\n"
           "                        note per line (drum hits add a last column, pad: the pad's\n"
           "                        name); JSON is an object with a \"notes\" array whose\n"
           "                        drum notes name their \"pad\" and whose Free-mode notes carry\n"
           "                        their \"bends\" (time, 14-bit value, semitones; JSON only)\n"
           "  --print               list the notes on standard output\n"
           "  --tempo BPM           tempo of the MIDI file, 20..400 (default 120); the notes keep\n"
           "                        their times in seconds, so they fall on that tempo's beats\n"
           "                        only if the recording was sung at it\n"
           "  --quantize GRID       move note starts and ends toward the tempo's grid: 1/4, 1/8,\n"
           "                        1/16, 1/32 or the triplets 1/8t, 1/16t (grid from the file's\n"
           "                        start); at full strength every note lasts at least one step.\n"
           "                        The melody stays one voice: a note on the line the one before\n"
           "                        holds merges into it (same pitch) or moves to the next line.\n"
           "                        The note list and --print show the moved notes\n"
           "  --quantize-strength S how far notes move toward the grid, 0..100 percent (default\n"
           "                        100; 50 moves them halfway)\n"
           "  --velocity V          heard (the default: each note's velocity follows the voice's\n"
           "                        level), scaled (as heard, the file's loudest note at 127) or\n"
           "                        fixed:N (every note N, 1..127)\n"
           "  --block N             processing block size in samples, 1..65536 (default 512)\n"
           "  --audio-out FILE      also write the processed audio: the built-in sound playing what\n"
           "                        was heard, in stereo (a mono input too), with the notes' release\n"
           "                        and echo after the input ends, and kept below full scale (peaks\n"
           "                        above -2 dBFS are softly limited). FILE.wav (or no extension),\n"
           "                        .aiff or .aif: 24-bit PCM; .flac: 24-bit FLAC; .ogg: Ogg Vorbis\n"
           "  --plot FILE           draw what was heard: the input's waveform over a piano roll of\n"
           "                        the notes, drum hits on rows of their own, with a time axis in\n"
           "                        seconds, m:ss or h:mm:ss; FILE.png, FILE.jpg (or .jpeg) or\n"
           "                        FILE.svg\n"
           "  --monitor             keep the dry input in that audio\n"
           "  --no-sound            turn the built-in sound off\n"
           "  --mode M              Melody | Drums (default Melody)\n"
           "  --pitchMode P         Scale | Chromatic | Free (default Scale)\n"
           "  --key K               C C# D D# E F F# G G# A A# B (default C); flats too: Db Eb Gb Ab Bb;\n"
           "                        or auto: estimated from the melody (see below)\n"
           "  --scale S             Major | \"Natural Minor\" | \"Harmonic Minor\" | Dorian | Mixolydian |\n"
           "                        \"Pentatonic Major\" | \"Pentatonic Minor\" | Blues (default Major),\n"
           "                        or a usual short name: minor, aeolian, harmonic, mixo, pentatonic,\n"
           "                        \"minor pentatonic\"...; or auto: estimated from the melody\n"
           "  --print-key           print the key --key auto would use on standard output (\"Eb Major\",\n"
           "                        or Chromatic when no scale fits) and write no file\n"
           "  --gate G              lowest level of a sung note, 0.001..0.08 RMS (default 0.012),\n"
           "                        or in decibels, -60dB..-22dB (-38dB is 0.0126)\n"
           "  --normalize           scale each recording to a peak of -1 dBFS before it is heard\n"
           "                        (for quiet recordings; --audio-out then has it scaled too)\n"
           "  --octave N            shift the notes by whole octaves, -2..2 (default 0)\n"
           "  --bendRange R         pitch-bend range in Free mode: 2 | 12 | 24 semitones (default 2)\n"
           "                        (a Free-mode file starts with it as the pitch-bend-range RPN)\n"
           "  --tracking T          offline | live | steady (default offline): offline hears the whole\n"
           "                        file and writes one note per sung note at the time it was sung;\n"
           "                        live and steady write exactly what the plug-in writes with that\n"
           "                        Tracking (steady with its latency removed, as a host does)\n"
           "\n"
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
           "  --jobs N              conversions at once, 1..64 (default: one per core)\n"
           "\n"
           "drums (--mode Drums, which --teach chooses unless --mode is given):\n"
           "  --teach PAD=FILE      teach a pad from a recording of that sound; repeat for each pad\n"
           "                        (PAD: Kick, Snare, Hat, \"Open Hat\", Tom, Clap, Crash, Ride or 0..7)\n"
           "                        and say how many hits each pad learnt (\"taught Kick: 5 hits\")\n"
           "  --pad-note PAD=NOTE   MIDI note of a pad, 0..127 (defaults 36 38 42 46 41 39 49 51)\n"
           "  --sensitivity S       hit detection sensitivity, 0..1 (default 0.5)\n"
           "  Each drum note is written where its hit starts (the plug-in sends it 28-37 ms later,\n"
           "  once it has heard enough to know the pad) and lasts 60 ms, or until the same note\n"
           "  strikes again.\n"
           "\n"
           "saved states (parameters and taught pads):\n"
           "  --state FILE          start from a saved state: a block saved by this tool or the plug-in,\n"
           "                        or the standalone program's settings file; the options given\n"
           "                        on the command line override its parameters\n"
           "  --save-state FILE     write the state after teaching (no INPUT needed then)\n"
           "\n"
           "  -h, --help            show this help\n"
           "  --version             print the program's name and version, and exit\n"
           "\n"
           "Every file written is named on standard error (\"wrote 14 notes to take.mid\"). A file\n"
           "is written whole or not at all: a regular file is replaced by renaming a complete copy\n"
           "over it, keeping its permissions; a symbolic link keeps pointing to the file it names,\n"
           "which is replaced; a device or named pipe (/dev/null, a FIFO) is written to, never\n"
           "replaced. When one output fails after others were written, its error line names them.\n"
           "\n"
           "Options are spelt as shown here or in lower case (--pitchmode); --option=value is the\n"
           "same as --option value. Choice values are matched without regard to case. Exit status:\n"
           "0 on success, 1 when a file cannot be read or written, 2 for a bad command line.\n";
}
