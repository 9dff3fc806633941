/*
 * Runs the converter's command-line parser over tables of arguments and compares what comes out
 * with one expected text per row. A row's arguments go through ConverterOptions::parse, and
 * describe() then turns the filled-in options into a single line, so one string comparison covers
 * a whole result; a refused row is compared with its exact error instead. The tests further down
 * walk the converter's option table, the parameter table and the README, so that an option added
 * to one of them and forgotten in another fails here. Nothing is converted, and the audio files
 * named need not exist.
 */
#include "core/shared/ParameterTable.h"
#include "tools/cli/ConverterOptionTable.h"
#include "tools/convert/ConverterOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace
{
// A file as a case names it: relative to the working folder when inside it, else its full path.
juce::String nameOf (const juce::File& file)
{
    // The parser turns a name such as in.wav into a full path, and this undoes it, so expected
    // texts hold wherever the tests are started. The {tmp} rows count on the temporary folder not
    // lying inside the working folder: its names would then come out relative and not match.
    const auto here = juce::File::getCurrentWorkingDirectory();
    return file.isAChildOf (here) ? file.getRelativePathFrom (here) : file.getFullPathName();
}

// Seventeen significant digits tell any two doubles apart, so a grid that is off in its last bit
// shows up in the text. %g drops trailing zeros, which keeps 92.5 as 92.5 while a sixth prints as
// 0.16666666666666666.
juce::String exactly (double value)
{
    // The longest text %.17g can give has a sign, 17 digits, a point and an exponent such as
    // e-308, 24 characters in all, so 40 leaves room for the ending zero.
    char text[40];
    std::snprintf (text, sizeof (text), "%.17g", value);
    return text;
}

// What the command line asked for, as "name=value; ..." of every choice that is not the default.
juce::String describe (const ConverterOptions& o)
{
    // Values such as the tempo are compared with a freshly built object rather than with numbers
    // written here. A choice that equals the default therefore leaves no trace: --tracking offline
    // reads the same as no option, just in=a.wav.
    const ConverterOptions defaults;
    juce::StringArray parts;
    juce::StringArray inputs;
    for (const auto& input : o.inputs)
        inputs.add (nameOf (input));
    if (! inputs.isEmpty())
        parts.add ("in=" + inputs.joinIntoString (","));
    // Standard output is asked first, so o.output is not looked at when the flag is set. Otherwise
    // outputFolder decides the word: -o {tmp}/new-folder/ gives folder=, while -o {tmp}/out gives
    // out=.
    if (o.midiToStandardOutput)
        parts.add ("out=-");
    else if (o.output != juce::File())
        parts.add ((o.outputFolder ? "folder=" : "out=") + nameOf (o.output));
    if (o.noMidi)
        parts.add ("no-midi");
    // Pointers instead of copies, because the loop below tells the notes file from the others by
    // its address. The order here is the order of the parts in the expected texts, whatever the
    // order on the command line.
    const std::pair<const juce::File*, const char*> files[] = {
        { &o.notesFile, "notes" }, { &o.audioOut, "audio-out" }, { &o.plotFile, "plot" },
        { &o.stateFile, "state" }, { &o.saveStateFile, "save-state" } };
    for (const auto& [file, name] : files)
        if (file == &o.notesFile && o.notesToStandardOutput)
            parts.add ("notes=-");
        else if (*file != juce::File())
            parts.add (juce::String (name) + "=" + nameOf (*file));
    if (o.blockSize != defaults.blockSize)
        parts.add ("block=" + juce::String (o.blockSize));
    if (o.tempo != defaults.tempo)
        parts.add ("tempo=" + exactly (o.tempo));
    // The grid is stored in quarter notes: 1/4 gives 1, and 1/16t gives a quarter of that times
    // two thirds, 0.25 * 2 / 3 = 0.1667.
    if (o.quantizeGrid != defaults.quantizeGrid)
        parts.add ("quantize=" + exactly (o.quantizeGrid));
    if (o.quantizeStrength != defaults.quantizeStrength)
        parts.add ("strength=" + exactly (o.quantizeStrength));
    // Steady stands for whatever is neither the default nor live, so a fourth way of tracking
    // would need its own word here or be shown as steady.
    if (o.tracking != defaults.tracking)
        parts.add (o.tracking == ConverterOptions::Tracking::live ? "tracking=live" : "tracking=steady");
    if (o.drumEars != defaults.drumEars)
        parts.add ("drum-ears=classic");
    // Velocity is not compared with the default: a value other than scaled and fixed adds nothing,
    // and the number is shown only for fixed, where fixed:1 gives velocity=fixed:1.
    if (o.velocity == ConverterOptions::Velocity::scaled)
        parts.add ("velocity=scaled");
    if (o.velocity == ConverterOptions::Velocity::fixed)
        parts.add ("velocity=fixed:" + juce::String (o.fixedVelocity));
    if (o.jobs != defaults.jobs)
        parts.add ("jobs=" + juce::String (o.jobs));
    // A switch is named when it is on, not when it differs from its default. The two estimates are
    // answers worked out by estimatesKey() and estimatesScale(), listed so that each row also
    // checks how auto, --print-key and a given value combine: --key auto --scale Dorian estimates
    // the key alone.
    const std::pair<bool, const char*> switches[] = {
        { o.print, "print" }, { o.normalize, "normalize" }, { o.printKey, "print-key" }, { o.keyAuto, "key=auto" },
        { o.scaleAuto, "scale=auto" }, { o.estimatesKey(), "estimates key" }, { o.estimatesScale(), "estimates scale" },
        { o.showHelp, "help" }, { o.showVersion, "version" }, { o.force, "force" } };
    for (const auto& [on, name] : switches)
        if (on)
            parts.add (name);
    // Repeated settings stay side by side in the order given, and a later one does not replace an
    // earlier one here: --key Gb --key Ab gives key=F#; key=G#. Flat keys and short scale names
    // arrive already translated, Gb as F# and minor as Natural Minor.
    for (const auto& [id, text] : o.parameterValues)
        parts.add (id + "=" + text);
    // The pad comes out as its index, so --teach=hat=h.wav reads teach=2:h.wav.
    for (const auto& [pad, file] : o.teachFiles)
        parts.add ("teach=" + juce::String (pad) + ":" + nameOf (file));
    return parts.joinIntoString ("; ");
}

// One row of the table. The flag is kept beside the text because an outcome alone does not say
// whether a summary or an error line is meant.
struct Case
{
    juce::StringArray args;
    bool accepted;
    juce::String outcome;   // what describe() says when accepted, else the exact error line
};

// {tmp} in a case stands for the temporary folder (which exists), {cwd} for the working folder.
juce::String filledIn (juce::String text)
{
    // Applied to arguments and outcomes alike, so both sides carry the same path. Full paths have
    // no slash at the end, which lets a row write {tmp}/out.mid. Text without a placeholder passes
    // through unchanged.
    return text.replace ("{tmp}", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName())
        .replace ("{cwd}", juce::File::getCurrentWorkingDirectory().getFullPathName());
}
} // namespace

// Every command line the parser is asked to read, with what it makes of it or the exact line
// it refuses it with.
TEST (ConverterOptions, ParsesCommandLines)
{
    // Gate levels in decibels become 10^(dB / 20) with eight decimals: -38 dB gives 0.01258925 and
    // -60 dB gives 0.00100000, the low end of the range, while -61 dB would be about 0.00089 and
    // is refused. Levels typed as plain numbers keep their text, as gate=0.02 does. The parser
    // does not check every value: key=Hb is kept as typed, so a stricter parse() would change such
    // rows.
    const Case cases[] = {
        // Every melody option, spelt as shown or in lower case.
        { { "in.wav", "-o", "out.mid", "--block", "256", "--print", "--key", "F#", "--scale", "Natural Minor", "--octave",
            "-1", "--pitchmode", "free", "--bendRange", "12", "--gate", "0.02", "--mode", "Melody" },
          true,
          "in=in.wav; out=out.mid; block=256; print; key=F#; scale=Natural Minor; octave=-1; pitchMode=free; "
          "bendRange=12; gate=0.02; mode=Melody" },
        { { "--help" }, true, "help" },
        { { "--", "-odd name.wav" }, true, "in=-odd name.wav" },
        { {}, false, "no input file given (see --help)" },
        { { "a.wav", "--colour", "blue" }, false, "unknown option '--colour' (see --help)" },
        // A file whose name starts with '-' reads as an option: the error says how to give it.
        { { "-take.wav" }, false, "unknown option '-take.wav' (a file whose name starts with '-' goes after --: -- -take.wav)" },
        { { "a.wav", "-f" }, true, "in=a.wav; force" },
        { { "a.wav", "--force" }, true, "in=a.wav; force" },
        // The note list on standard output (CSV), which the MIDI file cannot share.
        { { "a.wav", "--notes", "-" }, true, "in=a.wav; notes=-" },
        { { "a.wav", "--notes", "-", "-o", "-" }, false,
          "-o - and --notes - cannot both write standard output: name a file for one of them" },
        { { "a.wav", "--key" }, false, "option --key needs a value" },
        { { "a.wav", "--block", "0" }, false, "invalid block size '0' (use 1 to 65536 samples)" },
        { { "a.wav", "--block", "12x" }, false, "invalid block size '12x' (use 1 to 65536 samples)" },
        { { "a.wav", "--block", "70000" }, false, "invalid block size '70000' (use 1 to 65536 samples)" },
        { { "a.wav", "-o", "" }, false, "option -o needs a file name" },

        // Tracking: offline is the default.
        { { "a.wav" }, true, "in=a.wav" },
        { { "a.wav", "--tracking", "LIVE" }, true, "in=a.wav; tracking=live" },
        { { "a.wav", "--tracking", "steady" }, true, "in=a.wav; tracking=steady" },
        { { "a.wav", "--tracking", "offline" }, true, "in=a.wav" },
        { { "a.wav", "--tracking", "smooth" }, false, "invalid tracking 'smooth' (use offline, live or steady)" },

        // Drum ears: voice is the default.
        { { "a.wav", "--drum-ears", "Classic" }, true, "in=a.wav; drum-ears=classic" },
        { { "a.wav", "--drum-ears", "classic", "--drum-ears=voice" }, true, "in=a.wav" },   // the last wins
        { { "a.wav", "--drum-ears", "human" }, false, "invalid drum ears 'human' (use voice or classic)" },

        // Pads.
        { { "a.wav", "--teach", "cowbell=x.wav" }, false,
          "unknown pad 'cowbell' in --teach (use Kick, Snare, Hat, Open Hat, Tom, Clap, Crash, Ride or 0..7)" },
        { { "a.wav", "--pad-note", "kick" }, false, "option --pad-note needs PAD=NOTE, got 'kick'" },
        { { "a.wav", "--teach", "kick=" }, false, "option --teach needs PAD=FILE, got 'kick='" },
        { { "a.wav", "--pad-note", "ride=200" }, true, "in=a.wav; padNote7=200" },   // refused when applied

        // Note lists and the other files written.
        { { "tune.wav", "--notes" }, false, "option --notes needs a value" },
        { { "tune.wav", "--notes", "notes.txt" }, false,
          "option --notes needs a file name ending in .csv or .json, got 'notes.txt'" },
        { { "tune.wav", "--notes", "" }, false, "option --notes needs a file name ending in .csv or .json, got ''" },
        { { "--notes", "n.csv", "--save-state", "s.state" }, false,
          "-o, --notes, --audio-out and --plot need an input file to convert" },
        { { "-o", "-", "--save-state", "s.state" }, false, "-o, --notes, --audio-out and --plot need an input file to convert" },
        // A picture and a note list cannot share a name: their extensions differ.
        { { "tune.wav", "--plot", "{tmp}/c.csv", "--notes", "{tmp}/c.csv" }, false,
          "option --plot needs a file name ending in .png, .jpg, .jpeg or .svg, got '{tmp}/c.csv'" },
        { { "tune.wav", "-o", "b.json", "--notes", "b.json" }, false,
          "option -o writes a MIDI file, named .mid, .midi or .smf, got 'b.json' (--audio-out writes audio)" },

        // Tempo and quantizing.
        { { "a.wav", "--tempo", "92.5", "--quantize", "1/16t" }, true, "in=a.wav; tempo=92.5; quantize=0.16666666666666666" },
        { { "a.wav", "--quantize-strength", "0", "--quantize", "1/4" }, true, "in=a.wav; quantize=1; strength=0" },
        { { "a.wav", "--tempo", "0" }, false, "invalid tempo '0' (use 20 to 400 bpm)" },
        { { "a.wav", "--tempo", "401" }, false, "invalid tempo '401' (use 20 to 400 bpm)" },
        { { "a.wav", "--tempo", "fast" }, false, "invalid tempo 'fast' (use 20 to 400 bpm)" },
        { { "a.wav", "--tempo", "-120" }, false, "invalid tempo '-120' (use 20 to 400 bpm)" },
        { { "a.wav", "--tempo" }, false, "option --tempo needs a value" },
        { { "a.wav", "--quantize", "1/64" }, false,
          "invalid grid '1/64' for --quantize (use 1/4, 1/8, 1/16, 1/32, 1/8t or 1/16t)" },
        { { "a.wav", "--quantize", "16" }, false, "invalid grid '16' for --quantize (use 1/4, 1/8, 1/16, 1/32, 1/8t or 1/16t)" },
        { { "a.wav", "--quantize", "1/8", "--quantize-strength", "101" }, false,
          "invalid quantize strength '101' (use 0 to 100 percent)" },
        { { "a.wav", "--quantize", "1/8", "--quantize-strength", "50%" }, false,
          "invalid quantize strength '50%' (use 0 to 100 percent)" },
        { { "a.wav", "--quantize-strength", "50" }, false, "--quantize-strength needs --quantize GRID" },

        // The gate as an RMS level or in decibels, within the parameter's range.
        { { "a.wav", "--gate", "-38dB" }, true, "in=a.wav; gate=0.01258925" },
        { { "a.wav", "--gate", "-38 dB" }, true, "in=a.wav; gate=0.01258925" },
        { { "a.wav", "--gate", "-60DB" }, true, "in=a.wav; gate=0.00100000" },
        { { "a.wav", "--gate", "-22db" }, true, "in=a.wav; gate=0.07943282" },
        { { "a.wav", "--gate", "0.02" }, true, "in=a.wav; gate=0.02" },
        { { "a.wav", "--gate", "-61dB" }, false, "invalid value '-61dB' for --gate (use -60dB to -22dB, or 0.001 to 0.08)" },
        { { "a.wav", "--gate", "-10dB" }, false, "invalid value '-10dB' for --gate (use -60dB to -22dB, or 0.001 to 0.08)" },
        { { "a.wav", "--gate", "dB" }, false, "invalid value 'dB' for --gate (use 0.001 to 0.08, or -60dB to -22dB)" },
        { { "a.wav", "--gate", "-3x8dB" }, false, "invalid value '-3x8dB' for --gate (use 0.001 to 0.08, or -60dB to -22dB)" },

        // Velocities.
        { { "a.wav", "--velocity", "Fixed:1" }, true, "in=a.wav; velocity=fixed:1" },
        { { "a.wav", "--velocity", "scaled" }, true, "in=a.wav; velocity=scaled" },
        { { "a.wav", "--velocity", "fixed:0" }, false, "invalid velocity 'fixed:0' (use heard, scaled or fixed:N with N 1 to 127)" },
        { { "a.wav", "--velocity", "fixed:128" }, false,
          "invalid velocity 'fixed:128' (use heard, scaled or fixed:N with N 1 to 127)" },
        { { "a.wav", "--velocity", "fixed:" }, false, "invalid velocity 'fixed:' (use heard, scaled or fixed:N with N 1 to 127)" },
        { { "a.wav", "--velocity", "fixed:1.5" }, false,
          "invalid velocity 'fixed:1.5' (use heard, scaled or fixed:N with N 1 to 127)" },
        { { "a.wav", "--velocity", "loud" }, false, "invalid velocity 'loud' (use heard, scaled or fixed:N with N 1 to 127)" },
        { { "a.wav", "--velocity", "fixed:-3" }, false,
          "invalid velocity 'fixed:-3' (use heard, scaled or fixed:N with N 1 to 127)" },

        // Spellings, --option=value and flat keys.
        { { "a.wav", "--pitchMode", "Free", "--bendrange", "12" }, true, "in=a.wav; pitchMode=Free; bendRange=12" },
        { { "a.wav", "--pitchmode=free", "--bendRange=24" }, true, "in=a.wav; pitchMode=free; bendRange=24" },
        { { "a.wav", "--pitch-mode", "Free" }, false, "unknown option '--pitch-mode' (did you mean --pitchMode?)" },
        { { "a.wav", "--bend-range", "12" }, false, "unknown option '--bend-range' (did you mean --bendRange?)" },
        { { "a.wav", "--PitchMode", "Free" }, false, "unknown option '--PitchMode' (did you mean --pitchMode?)" },
        { { "a.wav", "--Print" }, false, "unknown option '--Print' (did you mean --print?)" },
        { { "a.wav", "--quantizestrength", "50" }, false,
          "unknown option '--quantizestrength' (did you mean --quantize-strength?)" },
        { { "a.wav", "--print=yes" }, false, "option --print takes no value" },
        { { "a.wav", "--colour=blue" }, false, "unknown option '--colour' (see --help)" },
        { { "a.wav", "--tempo=" }, false, "invalid tempo '' (use 20 to 400 bpm)" },
        { { "a.wav", "--gate=-38dB", "--octave=-1" }, true, "in=a.wav; gate=0.01258925; octave=-1" },
        { { "a.wav", "--pad-note=kick=35", "--teach=hat=h.wav" }, true, "in=a.wav; padNote0=35; teach=2:h.wav" },
        { { "a.wav", "--", "--key=D" }, true, "in=a.wav,--key=D" },   // after --, a second input
        { { "a.wav", "--key", "Db" }, true, "in=a.wav; key=C#" },
        { { "a.wav", "--key=eb" }, true, "in=a.wav; key=D#" },
        { { "a.wav", "--key", "Bb" }, true, "in=a.wav; key=A#" },
        { { "a.wav", "--key", "Gb", "--key", "Ab", "--key", "BB" }, true, "in=a.wav; key=F#; key=G#; key=A#" },
        { { "a.wav", "--key", "Cb", "--key", "Fb", "--key", "B" }, true, "in=a.wav; key=B; key=E; key=B" },
        { { "a.wav", "--key", "Hb" }, true, "in=a.wav; key=Hb" },
        { { "a.wav", "--scale", "minor", "--scale=Aeolian", "--scale", "harmonic" }, true,
          "in=a.wav; scale=Natural Minor; scale=Natural Minor; scale=Harmonic Minor" },
        { { "a.wav", "--scale", "major pentatonic", "--scale", "minor-pentatonic", "--scale", "mixo" }, true,
          "in=a.wav; scale=Pentatonic Major; scale=Pentatonic Minor; scale=Mixolydian" },
        { { "a.wav", "--scale", "Lydian" }, true, "in=a.wav; scale=Lydian" },   // refused when applied
        { { "--teach=hat=h.wav", "--save-state=s.state", "--normalize" }, true, "save-state=s.state; normalize; teach=2:h.wav" },

        // Key detection: with either one auto (or --print-key), the other is estimated too
        // unless given.
        { { "in.wav", "--key", "auto" }, true, "in=in.wav; key=auto; estimates key; estimates scale" },
        { { "in.wav", "--scale=AUTO" }, true, "in=in.wav; scale=auto; estimates key; estimates scale" },
        { { "in.wav", "--key", "auto", "--scale", "Dorian" }, true, "in=in.wav; key=auto; estimates key; scale=Dorian" },
        { { "in.wav", "--key", "Eb", "--scale", "auto" }, true, "in=in.wav; scale=auto; estimates scale; key=D#" },
        { { "in.wav", "--key", "auto", "--key", "D" }, true, "in=in.wav; key=D" },   // the last wins
        { { "in.wav", "--print-key" }, true, "in=in.wav; print-key; estimates key; estimates scale" },
        { { "in.wav", "--print-key", "--key", "Eb" }, true, "in=in.wav; print-key; estimates scale; key=D#" },
        { { "in.wav", "--print-key", "--scale", "Dorian" }, true, "in=in.wav; print-key; estimates key; scale=Dorian" },
        { { "in.wav", "--key", "auto", "--pitchMode", "Scale" }, true,
          "in=in.wav; key=auto; estimates key; estimates scale; pitchMode=Scale" },
        { { "in.wav", "--key", "auto", "--pitchMode", "Free" }, false,
          "a detected key is used in Scale mode: leave out --pitchMode Free" },
        { { "in.wav", "--scale", "auto", "--pitchmode", "chromatic" }, false,
          "a detected key is used in Scale mode: leave out --pitchMode chromatic" },
        { { "in.wav", "--print-key", "-o", "x.mid" }, false,
          "--print-key only prints the key: leave out -o, --notes, --print, --audio-out, --plot and --save-state" },
        { { "in.wav", "--print-key", "--notes", "x.csv" }, false,
          "--print-key only prints the key: leave out -o, --notes, --print, --audio-out, --plot and --save-state" },
        { { "in.wav", "--print-key", "--print" }, false,
          "--print-key only prints the key: leave out -o, --notes, --print, --audio-out, --plot and --save-state" },
        { { "in.wav", "--print-key=yes" }, false, "option --print-key takes no value" },
        { { "--key", "auto", "--teach", "kick=k.wav", "--save-state", "s.state" }, false,
          "--key auto, --scale auto and --print-key need an input file to hear" },

        // Several inputs.
        { { "a.wav", "b.flac", "c.aiff" }, true, "in=a.wav,b.flac,c.aiff" },
        { { "a.wav", "b.wav", "--jobs", "3" }, true, "in=a.wav,b.wav; jobs=3" },
        { { "a.wav", "--jobs=1" }, true, "in=a.wav; jobs=1" },
        { { "a.wav", "--", "--key=D", "-o" }, true, "in=a.wav,--key=D,-o" },
        { { "a.wav", "b.wav", "-o", "{tmp}" }, true, "in=a.wav,b.wav; folder={tmp}" },
        { { "a.wav", "b.wav", "--no-midi" }, false,
          "--no-midi with nothing else to write asks for nothing: add --notes, --print, --audio-out, --plot or --save-state, or leave out --no-midi" },
        { { "a.wav", "b.wav", "--no-midi", "--print" }, true, "in=a.wav,b.wav; no-midi; print" },
        { { "a.wav", "b.wav", "-o", "-" }, false,
          "-o - writes one MIDI file to standard output, so it takes one input, not 2" },
        { { "a.wav", "-o", "one.mid" }, true, "in=a.wav; out=one.mid" },
        { { "a.wav", "b.wav", "-o", "one.mid" }, false,
          "with several inputs -o names an existing folder (or a new one, ending in '/'), and '{cwd}/one.mid' is not one" },
        { { "a.wav", "b.wav", "--notes", "n.csv" }, false, "--notes names one file, so it takes one input, not 2" },
        { { "a.wav", "b.wav", "--audio-out", "x.wav" }, false, "--audio-out names one file, so it takes one input, not 2" },
        { { "a.wav", "b.wav", "--plot", "x.png" }, false, "--plot names one file, so it takes one input, not 2" },
        { { "a.wav", "b.wav", "--save-state", "x.state" }, false, "--save-state names one file, so it takes one input, not 2" },
        { { "a.wav", "b.wav", "--jobs", "0" }, false, "invalid number of jobs '0' (use 1 to 64)" },
        { { "a.wav", "b.wav", "--jobs", "2.5" }, false, "invalid number of jobs '2.5' (use 1 to 64)" },
        { { "a.wav", "b.wav", "--jobs", "65" }, false, "invalid number of jobs '65' (use 1 to 64)" },

        // Output names say what is written: a MIDI file, a folder, standard output or audio.
        { { "a.wav", "-o", "{tmp}/out.mid" }, true, "in=a.wav; out={tmp}/out.mid" },
        { { "a.wav", "-o", "{tmp}/out.MIDI" }, true, "in=a.wav; out={tmp}/out.MIDI" },
        { { "a.wav", "-o", "{tmp}/out.smf" }, true, "in=a.wav; out={tmp}/out.smf" },
        { { "a.wav", "-o", "{tmp}/out" }, true, "in=a.wav; out={tmp}/out" },
        { { "a.wav", "-o", "{tmp}/out.wav" }, false,
          "option -o writes a MIDI file, named .mid, .midi or .smf, got '{tmp}/out.wav' (--audio-out writes audio)" },
        { { "a.wav", "--output=take.json" }, false,
          "option --output writes a MIDI file, named .mid, .midi or .smf, got 'take.json' (--audio-out writes audio)" },
        { { "a.wav", "-o", "{tmp}/new-folder/" }, true, "in=a.wav; folder={tmp}/new-folder" },
        { { "a.wav", "-o", "{tmp}/new-folder.wav/" }, true, "in=a.wav; folder={tmp}/new-folder.wav" },
        { { "a.wav", "-o", "{tmp}" }, true, "in=a.wav; folder={tmp}" },
        { { "a.wav", "b.wav", "-o", "{tmp}/new-folder/" }, true, "in=a.wav,b.wav; folder={tmp}/new-folder" },
        { { "a.wav", "-o", "-" }, true, "in=a.wav; out=-" },
        { { "a.wav", "--no-midi" }, false,
          "--no-midi with nothing else to write asks for nothing: add --notes, --print, --audio-out, --plot or --save-state, or leave out --no-midi" },
        { { "a.wav", "--no-midi", "--notes", "n.csv" }, true, "in=a.wav; no-midi; notes=n.csv" },
        { { "--save-state", "s.state", "--no-midi" }, true, "no-midi; save-state=s.state" },
        { { "a.wav", "--no-midi", "-o", "x.mid" }, false, "--no-midi writes no MIDI file: leave out -o" },
        { { "a.wav", "-o", "-", "--no-midi" }, false, "--no-midi writes no MIDI file: leave out -o" },
        { { "a.wav", "--audio-out", "x.flac" }, true, "in=a.wav; audio-out=x.flac" },
        { { "a.wav", "--audio-out", "x.AIF" }, true, "in=a.wav; audio-out=x.AIF" },
        { { "a.wav", "--audio-out", "x.ogg" }, true, "in=a.wav; audio-out=x.ogg" },
        { { "a.wav", "--audio-out", "x" }, true, "in=a.wav; audio-out=x" },
        { { "a.wav", "--audio-out", "x.mp3" }, false, "option --audio-out writes .wav, .flac, .aiff (.aif) or .ogg audio, got 'x.mp3'" },
        { { "a.wav", "--audio-out", "x.mid" }, false, "option --audio-out writes .wav, .flac, .aiff (.aif) or .ogg audio, got 'x.mid'" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray args;
        for (const auto& arg : c.args)
            args.add (filledIn (arg));
        const auto what = args.joinIntoString (" ");
        ConverterOptions o;
        juce::String error;
        const bool ok = ConverterOptions::parse (args, o, error);
        EXPECT_EQ (ok, c.accepted) << what << ": " << error;
        // The whole text must match. An option with a side effect on another field that describe()
        // shows fails its row even when its own value is right.
        EXPECT_EQ (ok ? describe (o) : error, filledIn (c.outcome)) << what;
        // Rows such as --help are accepted without an input, and front() on an empty list is
        // undefined.
        if (ok && ! o.inputs.empty())
        {
            // The single input must be the first of the list: a.wav for a.wav b.flac c.aiff.
            // describe() does not show o.input, so it is checked here.
            EXPECT_EQ (o.input, o.inputs.front()) << what;
        }
    }
}

// A pad is given by its name in any case, with a space or an underscore between words, or by its
// number from 0 to 7. Text that is none of these, the empty text included, gives -1 rather than an
// error.
TEST (ConverterOptions, PadNames)
{
    // Hides the Case of the command-line table inside this test.
    struct Case { const char* text; int pad; };
    for (const auto& c : { Case { "Kick", 0 }, Case { "open hat", 3 }, Case { "OPEN_HAT", 3 }, Case { "7", 7 },
                           Case { "ride", 7 }, Case { "8", -1 }, Case { "cowbell", -1 }, Case { "", -1 } })
        EXPECT_EQ (ConverterOptions::padFromText (c.text), c.pad) << c.text;
}

// Each option of the table is read in its own spelling and in lower case, takes a value
// exactly when --help shows one, and a misspelling in capitals is pointed at it.
TEST (ConverterOptions, EveryOptionOfTheTableIsReadAsListed)
{
    // Rows are read from the table itself, so a new option is covered without a change here. The
    // long and the short name of a row go through the same checks.
    for (const auto& row : converterOptionTable())
        for (const auto* name : { row.name, row.shortName })
        {
            if (name == nullptr)
                continue;
            const juce::String option (name);
            for (const auto& spelling : { option, option.toLowerCase() })
            {
                ConverterOptions o;
                juce::String error;
                // The result is not looked at, as even a known switch can make the line fail:
                // a.wav --no-midi is refused because it asks for no output at all. What counts is
                // the wording of the error.
                ConverterOptions::parse ({ "a.wav", spelling }, o, error);
                // Both sides are yes or no, so this checks two things: an option with a value in
                // the table must miss it here, and a switch must not. The error has to quote the
                // table's spelling even after the lower-case one was typed, so --bendrange is
                // answered with --bendRange.
                EXPECT_EQ (error == "option " + option + " needs a value", row.value != nullptr) << spelling << ": " << error;
                // Needed beside the check above, which an unknown switch would pass: it takes no
                // value and its error is not the one about a missing value.
                EXPECT_FALSE (error.startsWith ("unknown option")) << spelling << ": " << error;
            }
            // Long names alone are tried in capitals. An unknown word after a single '-' can get
            // another answer, the hint about file names shown for -take.wav above.
            if (option.startsWith ("--"))
            {
                ConverterOptions o;
                juce::String error;
                // The name must be refused although it differs only in case: exact and lower-case
                // spellings are read, and --PRINT is answered with a hint to --print.
                EXPECT_FALSE (ConverterOptions::parse ({ "a.wav", option.toUpperCase() }, o, error));
                EXPECT_EQ (error, "unknown option '" + option.toUpperCase() + "' (did you mean " + option + "?)");
            }
        }
}

// Each parameter a converter option sets names an option of the table, and the option sets it.
TEST (ConverterOptions, ParameterOptionsSetTheirParameters)
{
    for (const auto& parameter : parameterTable)
    {
        if (parameter.option == nullptr)
            continue;
        const auto& rows = converterOptionTable();
        const auto row = std::find_if (rows.begin(), rows.end(),
                                       [&] (const auto& r) { return juce::String (r.name) == parameter.option; });
        // Has to stop the test, since row is dereferenced below.
        ASSERT_NE (row, rows.end()) << parameter.id << ": no option " << parameter.option;
        juce::StringArray args { "a.wav", parameter.option };
        // Builds a value the option should take. For --pad-note the digits that end the id pick
        // the pad, so padNote7 gives the name drumPadNames[7] followed by =60. A choice uses its
        // first entry, and any other kind its lowest value, which also shows that the low end of
        // the range is accepted. A switch gets no value.
        if (row->value != nullptr)   // a pad's note, or the first choice or the lowest value
            args.add (juce::String (parameter.option) == "--pad-note"
                          ? juce::String (drumPadNames[(size_t) juce::String (parameter.id).getTrailingIntValue()]) + "=60"
                          : parameter.kind == ParameterKind::choice ? juce::String (parameter.choices[0])
                                                                    : juce::String (parameter.low));
        ConverterOptions o;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse (args, o, error)) << args.joinIntoString (" ") << ": " << error;
        // One option must set one parameter. None would make the index below invalid, and two
        // would mean that the option also changes something else.
        ASSERT_EQ (o.parameterValues.size(), 1u) << args.joinIntoString (" ");
        // Compared by id because several parameters can share one option: the pads' notes go
        // through --pad-note, and the wrong pad would show here.
        EXPECT_EQ (o.parameterValues[0].first, parameter.id) << args.joinIntoString (" ");
    }
}

// The README's section on the converter names every option, and names no option the
// converter does not take.
TEST (ConverterOptions, TheReadmeNamesTheOptionsOfTheTable)
{
    // Found from the source folder given at build time, not from the working folder. A file that
    // is missing reads as an empty text, which the assertion below catches.
    const auto readme = juce::File (MOONWHISPER_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    // The section runs from its heading to the next one of the same level. Deeper headings do not
    // end it, as ### has no space after its second #, and when no heading follows, the text is
    // taken to its end.
    const auto section = readme.fromFirstOccurrenceOf ("\n## The converter\n", false, false).upToFirstOccurrenceOf ("\n## ", false, false);
    ASSERT_TRUE (section.isNotEmpty());

    std::set<juce::String> named;
    for (int at = section.indexOf ("--"); at >= 0; at = section.indexOf (at + 2, "--"))
    {
        int end = at + 2;
        // Stops at the first character that cannot be in a name: --option=value gives --option,
        // and a comma or backtick after a name is left out.
        while (end < section.length() && (juce::CharacterFunctions::isLetterOrDigit (section[end]) || section[end] == '-'))
            ++end;
        // Three things make it a name: something follows the dashes, it starts with a letter, and
        // no letter or digit stands before them. This drops the rules of tables, such as |---|,
        // and dashes between two words.
        if (end > at + 2 && juce::CharacterFunctions::isLetter (section[at + 2])
            && (at == 0 || ! juce::CharacterFunctions::isLetterOrDigit (section[at - 1])))
            named.insert (section.substring (at, end));
    }
    // First direction: each option must be mentioned by its long or its short name.
    // containsWholeWord wants no letter or digit on either side, so -o is not found inside -only.
    for (const auto& row : converterOptionTable())
        EXPECT_TRUE (named.count (row.name) > 0 || (row.shortName != nullptr && section.containsWholeWord (row.shortName)))
            << row.name << " is missing from the README";

    // Names the README shows that are no options of the converter: the placeholder of
    // "--option=value", a misspelling it shows refused, and an option of the key benchmark.
    const std::set<juce::String> notOptions { "--option", "--pitch-mode", "--tunes" };
    for (const auto& name : named)
    {
        if (notOptions.count (name) > 0)
            continue;
        ConverterOptions o;
        juce::String error;
        // As in the table test, the outcome itself does not matter. A name given bare can fail for
        // want of a value, and that error still shows the option is known.
        ConverterOptions::parse ({ "a.wav", name }, o, error);
        EXPECT_FALSE (error.startsWith ("unknown option")) << "the README names " << name << ", which is no option";
    }
}
