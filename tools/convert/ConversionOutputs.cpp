/*
 * Decides where a conversion's results go, refuses paths that would clash, and writes the finished
 * contents. The constructor settles the MIDI path once, and both check and putInPlace use that
 * decision. check is meant to run before the work and stops at the first problem, while putInPlace
 * runs after it and writes the outputs one by one. An output that fails does not undo those before
 * it; they are named in the error instead.
 */
#include "tools/convert/ConversionOutputs.h"

#include "tools/files/FileIdentity.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// With no -o, take.wav gives take.mid beside it; with a folder it gives take.mid inside that
// folder; otherwise the path is options.output as it stands, which may be empty.
juce::File midiPathFor (const ConverterOptions& options, bool writeMidi)
{
    const auto& input = options.input;
    auto output = options.output == juce::File() && writeMidi && ! options.midiToStandardOutput
                      ? ConversionOutputs::defaultMidiFileFor (input)
                      : options.output;
    if (writeMidi && options.outputFolder)
        output = options.output.getChildFile (input.getFileNameWithoutExtension() + ".mid");
    return output;
}
} // namespace

// Each initialiser uses the ones before it, and members are initialised in the order the class
// declares them, so convert, writeMidi, midiPath and midiFile must stay declared in that order.
// The options are kept by reference and have to outlive this object.
ConversionOutputs::ConversionOutputs (const ConverterOptions& optionsToUse)
    : options (optionsToUse),
      convert (options.input != juce::File()),
      writeMidi (convert && ! options.noMidi),
      midiNameChosen (writeMidi && ! options.midiToStandardOutput
                      && (options.outputChosen || options.output == juce::File() || options.outputFolder)),
      midiPath (midiPathFor (options, writeMidi)),
      midiFile (midiPath, writeMidi && options.midiToStandardOutput ? OutputFile::Destination::standardOutput
                                                                    : OutputFile::Destination::file)
{
}

juce::File ConversionOutputs::defaultMidiFileFor (const juce::File& input)
{
    // The old extension is replaced, not added to: take.wav becomes take.mid.
    return input.withFileExtension (".mid");
}

bool ConversionOutputs::writtenByMoonwhisper (const juce::File& file)
{
    // A Standard MIDI File whose first track begins with the track name MOONWHISPER (the
    // converter's files and the plug-in's takes).
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    constexpr unsigned char start[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6 };
    constexpr unsigned char track[] = { 'M', 'T', 'r', 'k' };
    constexpr unsigned char name[] = { 0, 0xff, 0x03, 11, 'M', 'O', 'O', 'N', 'W', 'H', 'I', 'S', 'P', 'E', 'R' };
    // Room for the 14-byte file header, the 8-byte start of the first track and the 15-byte name
    // event, 37 bytes in all. A shorter file cannot match and is turned down by the read below.
    unsigned char bytes[14 + 8 + sizeof name] = {};
    if (in.read (bytes, (int) sizeof bytes) != (int) sizeof bytes)
        return false;
    // Only the fixed parts are compared. Bytes 8 to 13 and the track's length at 18 to 21 differ
    // from file to file and are passed over.
    return std::memcmp (bytes, start, sizeof start) == 0 && std::memcmp (bytes + 14, track, sizeof track) == 0
           && std::memcmp (bytes + 22, name, sizeof name) == 0;
}

// Returns 2 when the paths given contradict each other and 1 when a file or folder stands in the
// way or cannot be used. Outputs are tested in the order of the table below.
int ConversionOutputs::check (juce::String& error) const
{
    // What the run reads, by what each path finally names (links followed, hard links alike):
    // no output may be one of them.
    struct Read
    {
        juce::String what;
        juce::File file;
        FileIdentity identity;
    };
    std::vector<Read> reads;
    if (convert)
        reads.push_back ({ "the input", options.input, FileIdentity::of (options.input) });
    for (const auto& [pad, file] : options.teachFiles)
        reads.push_back ({ "the teaching file", file, FileIdentity::of (file) });
    if (options.stateFile != juce::File())
        reads.push_back ({ "the state it starts from", options.stateFile, FileIdentity::of (options.stateFile) });

    // Each output names a file of its own, apart from the outputs before it; only a character
    // device such as /dev/null may take several.
    struct Named
    {
        const char* option;
        juce::File file;
        bool written;
    };
    // A null option marks the MIDI file, which has no option name of its own in the table. Results
    // sent to standard output count as not written here, so their paths are not tested.
    const Named outputs[] = {
        { nullptr, midiPath, writeMidi && ! options.midiToStandardOutput },
        { "--audio-out", options.audioOut, options.audioOut != juce::File() },
        { "--plot", options.plotFile, options.plotFile != juce::File() },
        { "--save-state", options.saveStateFile, options.saveStateFile != juce::File() },
        { "--notes", options.notesFile, options.notesFile != juce::File() && ! options.notesToStandardOutput },
    };
    std::vector<FileIdentity> taken;
    for (const auto& [option, file, written] : outputs)
    {
        if (! written)
            continue;
        const bool midi = option == nullptr;
        const auto identity = FileIdentity::of (file);
        for (const auto& read : reads)
            if (identity == read.identity)
            {
                error = (midi ? juce::String ("the output") : juce::String (option)) + " would overwrite " + read.what + " '"
                        + read.file.getFullPathName() + "'";
                // The clash may come through a link or another spelling, so the output's own path
                // is added when it differs from the one already quoted.
                if (file != read.file)
                    error << " ('" << file.getFullPathName() << "' is the same file)";
                return 2;
            }
        if (! OutputFile::isCharacterDevice (file))
            for (const auto& other : taken)
                if (identity == other)
                {
                    error = juce::String (midi ? "-o" : option) + " must name a file of its own";
                    return 2;
                }
        // The folder is created only once the MIDI path has passed the comparisons above, so a
        // path refused there creates nothing.
        if (midi && options.outputFolder)
            if (error = OutputFile::createFolder (options.output); error.isNotEmpty())
                return 1;
        // The MIDI file is tested through the member that putInPlace later writes with; the other
        // outputs use a temporary object here and the static write later.
        if (error = midi ? midiFile.check() : OutputFile (file).check(); error.isNotEmpty())
            return 1;
        // A name made up here never replaces a file that MOONWHISPER did not write.
        if (midi && midiNameChosen && ! options.force && identity.exists() && identity.resolved().existsAsFile()
            && ! writtenByMoonwhisper (identity.resolved()))
        {
            // A file named outright with -o does not get here, because midiNameChosen is then
            // false. A batch sets outputChosen for the names it makes up, so those are protected
            // as well.
            error = "'" + file.getFullPathName() + "' already exists and is not a MIDI file MOONWHISPER wrote: "
                    "give --force to replace it, or -o to name the output";
            return 1;
        }
        // Added only after passing its own tests, so an output is compared with earlier ones and
        // never with itself.
        taken.push_back (identity);
    }
    return 0;
}

bool ConversionOutputs::putInPlace (const Contents& contents, ConversionResult& result)
{
    auto failed = [&result] (const juce::String& message)
    {
        // The names have to be collected first, because the assignment below replaces the whole
        // result, its written list included.
        juce::StringArray before;
        for (const auto& done : result.written)
            before.add (done.where);
        result = ConversionResult::failure (1, before.isEmpty() ? message
                                                                : message + " (written before it: " + before.joinIntoString (", ") + ")");
        return false;
    };
    // Each block below adds to result.written only after its write succeeded, so the list is
    // accurate when a later output fails.
    if (writeMidi)
    {
        if (auto message = midiFile.write (contents.midi.getData(), contents.midi.getSize()); message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ contents.notesHeard, midiFile.name() });
    }
    // A run that only teaches has no notes, so it writes no list. The file must be set even for
    // standard output, since the flag is looked at only inside this block.
    if (options.notesFile != juce::File() && convert)
    {
        // Converted to UTF-8 first, so that the size counts bytes and not characters.
        const auto bytes = contents.noteList.toStdString();
        // Output to stdout is buffered, so an error may show only at the flush; both results are
        // therefore tested.
        if (options.notesToStandardOutput)
        {
            // Text: a terminal may show it.
            if (std::fwrite (bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush (stdout) != 0)
                return failed ("cannot write the note list to standard output");
            result.written.push_back ({ contents.notesHeard, "standard output" });
        }
        else
        {
            if (auto message = OutputFile::write (options.notesFile, bytes.data(), bytes.size()); message.isNotEmpty())
                return failed (message);
            result.written.push_back ({ contents.notesHeard, options.notesFile.getFullPathName() });
        }
    }
    // The writer belongs to the caller and is null when no audio was asked for. It has been
    // writing during the conversion, so here it only has to be finished.
    if (contents.audio != nullptr)
    {
        if (auto message = contents.audio->finish(); message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ "the audio", options.audioOut.getFullPathName() });
    }
    if (options.plotFile != juce::File() && convert)
    {
        if (auto message = OutputFile::write (options.plotFile, contents.plot.getData(), contents.plot.getSize());
            message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ "the plot", options.plotFile.getFullPathName() });
    }
    // Unlike the note list and the plot, the state does not depend on an input: a run that only
    // teaches exists to save it.
    if (options.saveStateFile != juce::File())
    {
        if (auto message = OutputFile::write (options.saveStateFile, contents.state.getData(), contents.state.getSize());
            message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ "the state", options.saveStateFile.getFullPathName() });
    }
    return true;
}
