/*
 * Holds the table of command-line options and the functions that carry them out. The parser finds
 * a row by its name and calls its apply function with the parsing state, the row, the documented
 * spelling and the value; the help text is made from the same rows. An apply function either
 * stores the value and returns true or returns false through parsing.fail, which sets the message.
 * Values for processor parameters are collected as text in parameterValues, while the converter's
 * own settings go into fields of the options. Checks across options are left to the parser.
 */
#include "tools/cli/ConverterOptionTable.h"

#include "core/shared/ParameterTable.h"
#include "tools/files/AudioOutFormat.h"
#include "tools/cli/ConverterOptionValues.h"
#include "tools/convert/GridQuantizer.h"
#include "tools/convert/KeyNames.h"
#include "tools/convert/NoteList.h"
#include "tools/convert/PianoRoll.h"

#include <cmath>

namespace
{
using Row = ConverterOptionRow;
using Group = ConverterOptionRow::Group;

juce::File fileFor (const juce::String& value)
{
    // A relative path is resolved against the working directory and an absolute one is kept. An
    // empty text would name the working directory itself, so callers rule that out before they use
    // the result.
    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

// The parameter an option sets, by the option's name in the parameter table.
const char* parameterOf (const Row& row)
{
    // Finds the parameter by the row's long name, so the name in the option table and the one in
    // the parameter table must be spelt alike.
    const auto* parameter = parameterForOption (row.name);
    // The assertion stops only debug builds; the next line needs the entry in any build. A row may
    // use setParameter only if its option is in the parameter table.
    jassert (parameter != nullptr);
    return parameter->id;
}

bool setParameter (OptionParsing& parsing, const Row& row, const juce::String& value)
{
    // Appends the text without checking its range or looking for an earlier entry, so an option
    // given twice leaves two entries in command-line order. Code that reads the list must expect
    // repeats.
    parsing.options.parameterValues.emplace_back (parameterOf (row), value);
    return true;
}

bool needsFileName (OptionParsing& parsing, const juce::String& given, const juce::String& value)
{
    // An empty value can come from --plot= or from an empty argument in quotes. The right side
    // runs only then, sets the error and makes the result false.
    return value.isNotEmpty() || parsing.fail ("option " + given + " needs a file name");
}

bool applyOutput (OptionParsing& parsing, const Row&, const juce::String& given, const juce::String& value)
{
    auto& options = parsing.options;
    if (! needsFileName (parsing, given, value))
        return false;
    // Both fields are written on each call, so the last -o wins: after -o - -o a.mid only the file
    // is left. For standard output the file stays empty, which is why checks for a given output
    // have to ask for the flag as well.
    options.midiToStandardOutput = value == "-";
    options.output = options.midiToStandardOutput ? juce::File() : fileFor (value);
    // A trailing '/' or an existing folder: NAME.mid goes into it.
    options.outputFolder = ! options.midiToStandardOutput && (value.endsWithChar ('/') || options.output.isDirectory());
    // Compared in lower case, so take.MID is accepted, as is take without an extension. take.wav
    // is refused, and so is take.1, whose extension is .1. A folder skips the test, so takes.wav/
    // is a valid folder name.
    const auto extension = options.output.getFileExtension().toLowerCase();
    if (! options.midiToStandardOutput && ! options.outputFolder && extension.isNotEmpty() && extension != ".mid"
        && extension != ".midi" && extension != ".smf")
        return parsing.fail ("option " + given + " writes a MIDI file, named .mid, .midi or .smf, got '" + value
                             + "' (--audio-out writes audio)");
    return true;
}

bool applyNotes (OptionParsing& parsing, const Row&, const juce::String&, const juce::String& value)
{
    // Set anew each time, so --notes - followed by --notes a.csv ends with the file.
    parsing.options.notesToStandardOutput = value == "-";
    if (parsing.options.notesToStandardOutput)
    {
        parsing.options.notesFile = juce::File ("/dev/stdout");   // stands for standard output; never opened
        return true;
    }
    const auto file = fileFor (value);
    // Filled by formatFor only to learn whether the extension is known; the format itself is not
    // kept, so whoever writes the file works it out from the name again.
    NoteList::Format format;
    if (value.isEmpty() || ! NoteList::formatFor (file, format))
        return parsing.fail ("option --notes needs a file name ending in .csv or .json, got '" + value + "'");
    parsing.options.notesFile = file;
    return true;
}

bool applyAudioOut (OptionParsing& parsing, const Row&, const juce::String& given, const juce::String& value)
{
    if (! needsFileName (parsing, given, value))
        return false;
    // Stored before it is checked. That does no harm, because a failed option ends the parse and
    // the options are not used.
    parsing.options.audioOut = fileFor (value);
    if (AudioOutFormat::forFile (parsing.options.audioOut) == nullptr)
        return parsing.fail ("option --audio-out writes " + juce::String (AudioOutFormat::extensions) + " audio, got '"
                             + value + "'");
    return true;
}

bool applyPlot (OptionParsing& parsing, const Row&, const juce::String& given, const juce::String& value)
{
    if (! needsFileName (parsing, given, value))
        return false;
    // As with --notes, only the yes or no of the test is used here, not the format.
    PianoRoll::Format format;
    if (! PianoRoll::formatFor (fileFor (value), format))
        return parsing.fail ("option --plot needs a file name ending in .png, .jpg, .jpeg or .svg, got '" + value + "'");
    parsing.options.plotFile = fileFor (value);
    return true;
}

bool applyTempo (OptionParsing& parsing, const Row& row, const juce::String&, const juce::String& value)
{
    // The number is read straight into the options, and the message is built only if that fails.
    // The limits come from the row, so the error, the help and the check quote the same 20 and
    // 400.
    return OptionValues::numberInRange (value, row.low, row.high, parsing.options.tempo)
           || parsing.fail ("invalid tempo '" + value + "' (use " + OptionValues::number (row.low) + " to "
                            + OptionValues::number (row.high) + " bpm)");
}

bool applyQuantize (OptionParsing& parsing, const Row&, const juce::String&, const juce::String& value)
{
    parsing.options.quantizeGrid = GridQuantizer::gridInQuarters (value);
    // A grid above 0 counts as recognised. The same test tells elsewhere whether quantizing is on:
    // checkTogether takes 0 or less as no grid.
    return parsing.options.quantizeGrid > 0.0
           || parsing.fail ("invalid grid '" + value + "' for --quantize (use " + GridQuantizer::gridNames() + ")");
}

bool applyQuantizeStrength (OptionParsing& parsing, const Row& row, const juce::String&, const juce::String& value)
{
    // Read into a local first, because the option is typed in percent and stored as a fraction: 50
    // becomes 0.5.
    double percent = 0.0;
    if (! OptionValues::numberInRange (value, row.low, row.high, percent))
        return parsing.fail ("invalid quantize strength '" + value + "' (use " + OptionValues::number (row.low) + " to "
                             + OptionValues::number (row.high) + " percent)");
    parsing.options.quantizeStrength = percent / 100.0;
    // Lets checkTogether refuse a strength without a grid, whichever of the two options comes
    // first.
    parsing.strengthGiven = true;
    return true;
}

bool applyVelocity (OptionParsing& parsing, const Row& row, const juce::String&, const juce::String& value)
{
    auto& options = parsing.options;
    // Case and outer spaces do not matter, but the message below quotes the value as it was typed.
    const auto choice = value.trim().toLowerCase();
    // Only the fixed form uses this. The conditions run in order, so the number after the colon is
    // read only once the prefix matches. fixed:100 gives 100, fixed:0 is out of range, and
    // fixed:99.5 is refused for its point instead of being cut down to 99.
    double fixed = 0.0;
    if (choice == "heard" || choice == "scaled")
        options.velocity = choice == "heard" ? ConverterOptions::Velocity::heard : ConverterOptions::Velocity::scaled;
    else if (choice.startsWith ("fixed:")
             && OptionValues::numberInRange (choice.fromFirstOccurrenceOf (":", false, false), row.low, row.high, fixed)
             && ! choice.containsChar ('.'))
    {
        // The number is stored only together with this mode, so a later --velocity heard leaves it
        // behind, and it means something only while the mode is fixed.
        options.velocity = ConverterOptions::Velocity::fixed;
        options.fixedVelocity = (int) fixed;
    }
    else
        return parsing.fail ("invalid velocity '" + value + "' (use heard, scaled or fixed:N with N "
                             + OptionValues::number (row.low) + " to " + OptionValues::number (row.high) + ")");
    return true;
}

bool applyBlock (OptionParsing& parsing, const Row& row, const juce::String&, const juce::String& value)
{
    // Digits only, so signs, points and spaces are refused. Six digits are enough for the largest
    // size, 65536, and few enough for an int to hold.
    const bool digits = value.isNotEmpty() && value.containsOnly ("0123456789") && value.length() <= 6;
    // Text that is not a number becomes 0, which lies below the row's minimum of 1, so a single
    // range check covers both kinds of mistake.
    const int size = digits ? value.getIntValue() : 0;
    if (size < (int) row.low || size > (int) row.high)
        return parsing.fail ("invalid block size '" + value + "' (use " + OptionValues::number (row.low) + " to "
                             + OptionValues::number (row.high) + " samples)");
    parsing.options.blockSize = size;
    return true;
}

bool applyJobs (OptionParsing& parsing, const Row& row, const juce::String&, const juce::String& value)
{
    double jobs = 0.0;
    // The range check accepts fractions, so the point is looked for separately: 2.5 is refused
    // rather than cut down to 2.
    if (! OptionValues::numberInRange (value, row.low, row.high, jobs) || value.containsChar ('.'))
        return parsing.fail ("invalid number of jobs '" + value + "' (use " + OptionValues::number (row.low) + " to "
                             + OptionValues::number (row.high) + ")");
    parsing.options.jobs = (int) jobs;
    return true;
}

bool applyTracking (OptionParsing& parsing, const Row&, const juce::String&, const juce::String& value)
{
    using Tracking = ConverterOptions::Tracking;
    const auto choice = value.trim().toLowerCase();
    // Unknown words are turned away first, so the last branch of the choice below can only mean
    // offline. A new mode has to be added in both places.
    if (choice != "offline" && choice != "live" && choice != "steady")
        return parsing.fail ("invalid tracking '" + value + "' (use offline, live or steady)");
    parsing.options.tracking = choice == "live" ? Tracking::live : (choice == "steady" ? Tracking::steady : Tracking::offline);
    return true;
}

bool applyDrumEars (OptionParsing& parsing, const Row&, const juce::String&, const juce::String& value)
{
    using DrumEars = ConverterOptions::DrumEars;
    const auto choice = value.trim().toLowerCase();
    // Same pattern as for tracking: after this test anything but classic is voice.
    if (choice != "voice" && choice != "classic")
        return parsing.fail ("invalid drum ears '" + value + "' (use voice or classic)");
    parsing.options.drumEars = choice == "classic" ? DrumEars::classic : DrumEars::voice;
    return true;
}

// --key and --scale: "auto" estimates it, anything else names it (the last one given wins).
bool applyKeyOrScale (OptionParsing& parsing, const Row& row, const juce::String& value, bool& automatic,
                      const juce::String& choice)
{
    // automatic is the option's own flag, keyAuto or scaleAuto, and is written on each call: --key
    // auto --key D switches it off again and stores D. The other way round D stays in
    // parameterValues, but the flag is on and estimatesKey looks at it first. The typed value is
    // tested for auto, while choice is the name the caller has already brought into the
    // parameter's spelling.
    automatic = value.trim().equalsIgnoreCase ("auto");
    return automatic || setParameter (parsing, row, choice);
}

bool applyGate (OptionParsing& parsing, const Row& row, const juce::String&, const juce::String& typed)
{
    // Read without a null check, so --gate must keep its entry in the parameter table. The limits
    // come from there, not from the row, whose low and high are 0.
    const auto* gate = parameterForOption (row.name);
    // The limits are put into words in both units, so that each message can begin with the one the
    // user typed.
    const auto levels = OptionValues::number (gate->low) + " to " + OptionValues::number (gate->high);
    const auto decibels = OptionValues::number (std::round (20.0 * std::log10 (gate->low))) + "dB to "
                          + OptionValues::number (std::round (20.0 * std::log10 (gate->high))) + "dB";
    juce::String value;
    // On success value holds the level as text, and that is what gets stored, not the decibels
    // typed.
    if (! ConverterOptions::gateFromText (typed, value))
        return parsing.fail ("invalid value '" + typed + "' for --gate (use " + levels + ", or " + decibels + ")");
    // A value given in decibels is held against the limits here, after conversion. The small
    // tolerance is for a limit typed in decibels, which can land a hair outside through rounding.
    // A plain level outside the limits is not stopped by this test.
    const double level = value.getDoubleValue();
    if (typed.trim().endsWithIgnoreCase ("db") && (level < gate->low - 1e-9 || level > gate->high + 1e-9))
        return parsing.fail ("invalid value '" + typed + "' for --gate (use " + decibels + ", or " + levels + ")");
    return setParameter (parsing, row, value);
}

// The pad and what follows '=' in --teach PAD=FILE and --pad-note PAD=NOTE.
bool readPad (OptionParsing& parsing, const Row& row, const juce::String& given, const juce::String& value, int& pad,
              juce::String& rest)
{
    // Splits at the first '=', so Kick=a=b.wav means pad Kick and file a=b.wav. Without an '=' the
    // index is -1; jmax turns that into an empty pad text, and the test below refuses it.
    const int equals = value.indexOfChar ('=');
    const auto padText = value.substring (0, juce::jmax (equals, 0));
    rest = equals >= 0 ? value.substring (equals + 1) : juce::String();
    pad = ConverterOptions::padFromText (padText);
    // Comes before the test of the pad, so that a value of the wrong form is answered with the
    // form expected, PAD=FILE or PAD=NOTE from the row, and not with an unknown pad.
    if (equals <= 0 || rest.isEmpty())
        return parsing.fail ("option " + given + " needs " + row.value + ", got '" + value + "'");
    // The list of valid names is put together only for the error, from the same names that label
    // the pads elsewhere.
    if (pad < 0)
    {
        juce::StringArray pads;
        for (const auto* name : drumPadNames)
            pads.add (name);
        return parsing.fail ("unknown pad '" + padText + "' in " + given + " (use " + pads.joinIntoString (", ")
                             + " or 0.." + juce::String (numDrumPads - 1) + ")");
    }
    return true;
}

bool applyTeach (OptionParsing& parsing, const Row& row, const juce::String& given, const juce::String& value)
{
    int pad = 0;
    juce::String file;
    if (! readPad (parsing, row, given, value, pad, file))
        return false;
    // Adds to the list rather than replacing, so several recordings can be given, even for one
    // pad, and they keep their command-line order.
    parsing.options.teachFiles.emplace_back (pad, fileFor (file));
    return true;
}

bool applyPadNote (OptionParsing& parsing, const Row& row, const juce::String& given, const juce::String& value)
{
    int pad = 0;
    juce::String note;
    if (! readPad (parsing, row, given, value, pad, note))
        return false;
    // One option serves a parameter per pad, so the id is picked by the pad number and not by the
    // option's name as in setParameter. readPad has ruled out negative pads. The note is passed on
    // as text, and its range is not checked here.
    parsing.options.parameterValues.emplace_back (ParameterId::padNote[(size_t) pad], note);
    return true;
}

bool applyState (OptionParsing& parsing, const Row&, const juce::String& given, const juce::String& value)
{
    if (! needsFileName (parsing, given, value))
        return false;
    // A second --state is an error, unlike a second --plot or --save-state, where the later one
    // replaces the earlier.
    if (parsing.options.stateFile != juce::File())
        return parsing.fail ("--state given twice");
    parsing.options.stateFile = fileFor (value);
    return true;
}

bool applySaveState (OptionParsing& parsing, const Row&, const juce::String& given, const juce::String& value)
{
    if (! needsFileName (parsing, given, value))
        return false;
    // With this set, checkTogether accepts a command line that has no input.
    parsing.options.saveStateFile = fileFor (value);
    return true;
}

// An option that only sets one of the options' switches.
template <bool ConverterOptions::*flag>
bool turnOn (OptionParsing& parsing, const Row&, const juce::String&, const juce::String&)
{
    // The switch is a template argument, so each use is a separate plain function with the
    // signature the table expects. It can only turn a switch on; no option built with it turns one
    // off.
    parsing.options.*flag = true;
    return true;
}
} // namespace

// Shared by the parser and the help, so a row added here is accepted and listed at once, provided
// that helpText prints its group. The order of the rows is the order within a group of the help.
const std::vector<ConverterOptionRow>& converterOptionTable()
{
    // Built on the first call and kept for the rest of the run, so references and pointers to rows
    // stay valid. The fields are long name, short name, value name, group, help, low, high and
    // apply function. A null value name makes a switch: the parser then refuses a value and passes
    // an empty one, which is why --monitor and --no-sound bring their own "1" and "0". Limits of
    // 0, 0 mean that the option has no range or takes it from the parameter table.
    static const std::vector<Row> rows {
        { "--output", "-o", "FILE", Group::main,
          "MIDI file to write, FILE.mid, .midi, .smf or without an extension\n"
          "(default: INPUT with the extension .mid); a folder, existing or\n"
          "given with a trailing '/' (then created), to write NAME.mid into;\n"
          "- for standard output (then --print lists on standard error)",
          0, 0, applyOutput },
        { "--force", "-f", nullptr, Group::main,
          "let the MIDI file's made-up name (INPUT.mid, or NAME.mid in -o\n"
          "FOLDER) replace a file that MOONWHISPER did not write; without it\n"
          "such a file is left alone and the conversion is refused",
          0, 0, turnOn<&ConverterOptions::force> },
        { "--no-midi", nullptr, nullptr, Group::main,
          "write no MIDI file (only what --notes, --audio-out, --plot or\n"
          "--save-state ask for)",
          0, 0, turnOn<&ConverterOptions::noMidi> },
        { "--notes", nullptr, "FILE", Group::main,
          "also write the notes heard as a list, FILE.csv or FILE.json (-\n"
          "for CSV on standard output; then --print lists on standard error):\n"
          "onset and offset in seconds, MIDI note (a drum pad's note) and\n"
          "velocity. CSV has the header onset,offset,note,velocity and one\n"
          "note per line (a melody heard offline adds a last column, sung:\n"
          "the pitch sung as a fractional MIDI note, before rounding; drum\n"
          "hits add pad: the pad's name); JSON is an object with a \"notes\"\n"
          "array whose notes carry \"sung\" or \"pad\" alike and whose\n"
          "Free-mode notes carry their \"bends\" (time, 14-bit value,\n"
          "semitones; JSON only)",
          0, 0, applyNotes },
        { "--print", nullptr, nullptr, Group::main, "list the notes on standard output", 0, 0,
          turnOn<&ConverterOptions::print> },
        { "--tempo", nullptr, "BPM", Group::main,
          "tempo of the MIDI file, {range} (default 120); the notes keep\n"
          "their times in seconds, so they fall on that tempo's beats\n"
          "only if the recording was sung at it",
          20, 400, applyTempo },
        { "--quantize", nullptr, "GRID", Group::main,
          "move note starts and ends toward the tempo's grid: 1/4, 1/8,\n"
          "1/16, 1/32 or the triplets 1/8t, 1/16t (grid from the file's\n"
          "start); at full strength every note lasts at least one step.\n"
          "The melody stays one voice: a note on the line the one before\n"
          "holds merges into it (same pitch) or moves to the next line.\n"
          "The note list and --print show the moved notes",
          0, 0, applyQuantize },
        { "--quantize-strength", nullptr, "S", Group::main,
          "how far notes move toward the grid, {range} percent (default\n"
          "100; 50 moves them halfway)",
          0, 100, applyQuantizeStrength },
        { "--velocity", nullptr, "V", Group::main,
          "heard (the default: each note's velocity follows the voice's\n"
          "level), scaled (as heard, the file's loudest note at 127) or\n"
          "fixed:N (every note N, {range})",
          1, 127, applyVelocity },
        { "--block", nullptr, "N", Group::main, "processing block size in samples, {range} (default 512)", 1, 65536,
          applyBlock },
        { "--audio-out", nullptr, "FILE", Group::main,
          "also write the processed audio: the built-in sound playing what\n"
          "was heard, in stereo (a mono input too), with the notes' release\n"
          "and echo after the input ends, and kept below full scale (peaks\n"
          "above -2 dBFS are softly limited). FILE.wav (or no extension),\n"
          ".aiff or .aif: 24-bit PCM; .flac: 24-bit FLAC; .ogg: Ogg Vorbis",
          0, 0, applyAudioOut },
        { "--plot", nullptr, "FILE", Group::main,
          "draw what was heard: the input's waveform over a piano roll of\n"
          "the notes, drum hits on rows of their own, with a time axis in\n"
          "seconds, m:ss or h:mm:ss; FILE.png, FILE.jpg (or .jpeg) or\n"
          "FILE.svg",
          0, 0, applyPlot },
        { "--monitor", nullptr, nullptr, Group::main, "keep the dry input in that audio", 0, 0,
          [] (OptionParsing& p, const Row& row, const juce::String&, const juce::String&) { return setParameter (p, row, "1"); } },
        { "--no-sound", nullptr, nullptr, Group::main, "turn the built-in sound off", 0, 0,
          [] (OptionParsing& p, const Row& row, const juce::String&, const juce::String&) { return setParameter (p, row, "0"); } },
        { "--mode", nullptr, "M", Group::main, "{choices} (default {default})", 0, 0,
          [] (OptionParsing& p, const Row& row, const juce::String&, const juce::String& v) { return setParameter (p, row, v); } },
        { "--pitchMode", nullptr, "P", Group::main, "{choices} (default {default})", 0, 0,
          [] (OptionParsing& p, const Row& row, const juce::String&, const juce::String& v) { return setParameter (p, row, v); } },
        { "--key", nullptr, "K", Group::main,
          "{names} (default {default}); flats too: Db Eb Gb Ab Bb;\n"
          "or auto: estimated from the melody (see below)",
          0, 0,
          [] (OptionParsing& p, const Row& row, const juce::String&, const juce::String& v)
          { return applyKeyOrScale (p, row, v, p.options.keyAuto, OptionValues::sharpKeyName (v)); } },
        { "--scale", nullptr, "S", Group::main,
          "{choices} (default {default}),\n"
          "or a usual short name: minor, aeolian, harmonic, mixo, pentatonic,\n"
          "\"minor pentatonic\"...; or auto: estimated from the melody",
          0, 0,
          [] (OptionParsing& p, const Row& row, const juce::String&, const juce::String& v)
          { return applyKeyOrScale (p, row, v, p.options.scaleAuto, KeyNames::scaleChoice (v)); } },
        { "--print-key", nullptr, nullptr, Group::main,
          "print the key --key auto would use on standard output (\"Eb Major\",\n"
          "or Chromatic when no scale fits) and write no file",
          0, 0, turnOn<&ConverterOptions::printKey> },
        { "--gate", nullptr, "G", Group::main,
          "lowest level of a sung note, {range} RMS (default {default}),\n"
          "or in decibels, {decibels} (-38dB is 0.0126)",
          0, 0, applyGate },
        { "--normalize", nullptr, nullptr, Group::main,
          "scale each recording to a peak of -1 dBFS before it is heard\n"
          "(for quiet recordings; --audio-out then has it scaled too)",
          0, 0, turnOn<&ConverterOptions::normalize> },
        { "--octave", nullptr, "N", Group::main, "shift the notes by whole octaves, {range} (default {default})", 0, 0,
          [] (OptionParsing& p, const Row& row, const juce::String&, const juce::String& v) { return setParameter (p, row, v); } },
        { "--bendRange", nullptr, "R", Group::main,
          "pitch-bend range in Free mode: {choices} semitones (default {default})\n"
          "(a Free-mode file starts with it as the pitch-bend-range RPN)",
          0, 0,
          [] (OptionParsing& p, const Row& row, const juce::String&, const juce::String& v) { return setParameter (p, row, v); } },
        { "--tracking", nullptr, "T", Group::main,
          "offline | live | steady (default offline): offline hears the whole\n"
          "file and writes one note per sung note at the time it was sung;\n"
          "live and steady write exactly what the plug-in writes with that\n"
          "Tracking (steady with its latency removed, as a host does)",
          0, 0, applyTracking },
        { "--jobs", nullptr, "N", Group::batch, "conversions at once, {range} (default: one per core)", 1, 64, applyJobs },
        { "--teach", nullptr, "PAD=FILE", Group::drums,
          "teach a pad from a recording of that sound; repeat for each pad\n"
          "(PAD: Kick, Snare, Hat, \"Open Hat\", Tom, Clap, Crash, Ride or 0..7)\n"
          "and say how many hits each pad learnt (\"taught Kick: 5 hits\")",
          0, 0, applyTeach },
        { "--pad-note", nullptr, "PAD=NOTE", Group::drums, "MIDI note of a pad, {range} (defaults {defaults})", 0, 0,
          applyPadNote },
        { "--sensitivity", nullptr, "S", Group::drums, "hit detection sensitivity, {range} (default {default})", 0, 0,
          [] (OptionParsing& p, const Row& row, const juce::String&, const juce::String& v) { return setParameter (p, row, v); } },
        { "--drum-ears", nullptr, "E", Group::drums,
          "voice | classic (default voice): voice is made for human beatboxing\n"
          "(onsets from spectral change, features over the first 93 ms, learns\n"
          "only the hits); classic is the plug-in's Classic Drum Ears",
          0, 0, applyDrumEars },
        { "--state", nullptr, "FILE", Group::states,
          "start from a saved state: a block saved by this tool or the plug-in,\n"
          "or the standalone program's settings file; the options given\n"
          "on the command line override its parameters",
          0, 0, applyState },
        { "--save-state", nullptr, "FILE", Group::states, "write the state after teaching (no INPUT needed then)", 0, 0,
          applySaveState },
        { "--help", "-h", nullptr, Group::help, "show this help", 0, 0, turnOn<&ConverterOptions::showHelp> },
        { "--version", nullptr, nullptr, Group::help, "print the program's name and version, and exit", 0, 0,
          turnOn<&ConverterOptions::showVersion> },
    };
    return rows;
}
