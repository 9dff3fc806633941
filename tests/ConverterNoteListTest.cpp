// The converter's note lists (printed, CSV and JSON) against the MIDI file written beside them.

#include "ConverterFixture.h"
#include "TestSignals.h"
#include "core/plugin/MidiFileWriter.h"

#include <gtest/gtest.h>

namespace
{
// Text that does not parse gives a void value. That holds no array, so listedFromJson turns it
// into an empty list and the size check in expectSameNotes reports it.
juce::var jsonNotes (const juce::File& file)
{
    juce::var parsed;
    if (! juce::JSON::parse (file.loadFileAsString(), parsed).wasOk())
        return {};
    return parsed["notes"];
}

// A note without a "sung" property gets NaN, which expectSungPitches looks for when the tracker
// knows no sung pitch. A 0 would look like a real pitch.
std::vector<ListedNote> listedFromJson (const juce::var& notes)
{
    std::vector<ListedNote> listed;
    if (const auto* array = notes.getArray())
        for (const auto& n : *array)
            listed.push_back ({ (double) n["onset"], (double) n["offset"], (int) n["note"], (int) n["velocity"],
                                n.hasProperty ("sung") ? (float) (double) n["sung"] : NAN });
    return listed;
}

// The MIDI file keeps times to the tick (1/1920 s); the lists keep them to the microsecond.
void expectSameNotes (const std::vector<ListedNote>& listed, const std::vector<ListedNote>& midi, const char* what)
{
    // A mismatch leaves only this helper, before the loop can index past the shorter list; the
    // calling test carries on.
    ASSERT_EQ (listed.size(), midi.size()) << what;
    for (size_t i = 0; i < midi.size(); ++i)
    {
        // Rounding to the nearest tick moves a time by at most half a tick, about 0.00026 s, and
        // the extra microsecond covers the rounding in the list itself.
        EXPECT_NEAR (listed[i].onset, midi[i].onset, 0.5 / MidiFileWriter::ticksPerSecond + 1e-6) << what << " note " << i;
        EXPECT_NEAR (listed[i].offset, midi[i].offset, 0.5 / MidiFileWriter::ticksPerSecond + 1e-6) << what << " note " << i;
        EXPECT_EQ (listed[i].note, midi[i].note) << what << " note " << i;
        EXPECT_EQ (listed[i].velocity, midi[i].velocity) << what << " note " << i;
    }
}

// Offline tracking lists the pitch sung beside each note (the tune is sung in tune); the
// plug-in's trackers do not know it.
void expectSungPitches (const std::vector<ListedNote>& listed, bool offline, const char* what)
{
    for (size_t i = 0; i < listed.size(); ++i)
        if (offline)
        {
            // The tolerance is a twentieth of a semitone: a listed 69 accepts sung pitches from
            // 68.95 to 69.05.
            EXPECT_NEAR (listed[i].sung, (float) listed[i].note, 0.05f) << what << " note " << i;
        }
        else
        {
            // NaN compares unequal even to itself, so it has to be tested with isnan.
            EXPECT_TRUE (std::isnan (listed[i].sung)) << what << " note " << i;
        }
}
} // namespace

// Checks both ends of the MIDI range and the octave numbering: 69 / 12 is 5, less 1 gives octave
// 4, and remainder 9 is A. In the same way 0 gives C-1 and 127 gives G9.
TEST (Converter, FormatsNoteNames)
{
    const auto text = Converter::formatNotes ({ { 1.5, 0.25, 1, 69, 100 }, { 0.0, 1.0, 1, 0, 20 }, { 2.0, 0.5, 1, 127, 127 } });
    EXPECT_TRUE (text.contains ("A4 (69)")) << text;
    EXPECT_TRUE (text.contains ("C-1 (0)")) << text;
    EXPECT_TRUE (text.contains ("G9 (127)")) << text;
    EXPECT_TRUE (text.contains ("1.500 s")) << text;
}

// The CSV and JSON lists read back as the notes of the MIDI file written beside them.
TEST_F (ConverterFixture, NoteListsHoldTheNotesOfTheMidiFile)
{
    juce::WavAudioFormat wav;
    auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    // Two trackers and two list formats make four conversions, each checked against the MIDI file
    // of its own run.
    for (const auto tracking : { ConverterOptions::Tracking::offline, ConverterOptions::Tracking::live })
    {
        const bool offline = tracking == ConverterOptions::Tracking::offline;
        // The same option is used for both lists, so the extension alone selects the format.
        for (const char* list : { "tune.csv", "tune.json" })
        {
            ConverterOptions options;
            juce::String error;
            ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "--notes", folder.getChildFile (list).getFullPathName() },
                                                  options, error))
                << error;
            // Set on the parsed options directly, so both trackers share one command line.
            options.tracking = tracking;
            const auto result = Converter::run (options);
            ASSERT_EQ (result.exitCode, 0) << result.error;
            // No output was named, so the MIDI file takes the input's name and folder.
            const auto midi = midiFileNotes (folder.getChildFile ("tune.mid"));
            // Empty lists would match each other, so the notes of the tune must be there before
            // the comparison means anything.
            ASSERT_GE (midi.size(), 3u);
            EXPECT_EQ (midi.size(), result.notes.size());

            const auto file = folder.getChildFile (list);
            if (file.hasFileExtension ("csv"))
            {
                juce::String header;
                const auto listed = csvNotes (file, header);
                // The column is left out altogether for live tracking, not written empty.
                EXPECT_EQ (header, offline ? "onset,offset,note,velocity,sung" : "onset,offset,note,velocity");
                expectSameNotes (listed, midi, list);
                expectSungPitches (listed, offline, list);
            }
            else
            {
                const auto notes = jsonNotes (file);
                expectSameNotes (listedFromJson (notes), midi, list);
                expectSungPitches (listedFromJson (notes), offline, list);
                // Not Free mode: no bends.
                for (const auto& n : *notes.getArray())
                    EXPECT_FALSE (n.hasProperty ("bends"));
            }
        }
    }
}

// --no-midi writes only the list; in Free mode the JSON list carries each note's bends.
TEST_F (ConverterFixture, NoteListsWithoutMidiAndWithBends)
{
    juce::WavAudioFormat wav;
    // A steady voice 0.3 semitones above A4: the Free-mode bend is +0.3 of 2 semitones.
    auto signal = testsignals::sine (testsignals::midiToHz (69.3), 44100.0, 22050, 0.3f);
    // Half a second of tone is followed by a quarter second of silence, in which the note can end
    // before the file does.
    signal.resize (33075, 0.0f);
    auto input = writeAudio ("sharp.wav", signal, 44100.0, 1, wav);
    auto list = folder.getChildFile ("sharp.json");

    for (const char* tracking : { "offline", "live" })
    {
        // Removes the previous tracker's list, so the one read below must come from this run.
        list.deleteFile();
        ConverterOptions options;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "--no-midi", "--pitchMode", "Free", "--tracking",
                                                tracking, "--notes", list.getFullPathName() },
                                              options, error))
            << error;
        EXPECT_TRUE (options.noMidi);
        const auto result = Converter::run (options);
        ASSERT_EQ (result.exitCode, 0) << result.error;
        EXPECT_FALSE (folder.getChildFile ("sharp.mid").exists()) << tracking;
        // The two entries are the input and the list; a MIDI file or a leftover temporary file
        // would raise the count.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 2) << tracking;

        const auto notes = jsonNotes (list);
        ASSERT_NE (notes.getArray(), nullptr) << tracking;
        // With a single note, every bend in the result has to belong to it, which lets the count
        // below be compared directly.
        ASSERT_EQ (notes.getArray()->size(), 1) << tracking;
        const auto& note = notes[0];
        EXPECT_EQ ((int) note["note"], 69);
        const auto* bends = note["bends"].getArray();
        ASSERT_NE (bends, nullptr);
        ASSERT_FALSE (bends->isEmpty()) << tracking;
        // Every bend the MIDI would carry is listed once, inside its note.
        int wheels = 0;
        for (const auto* e : result.events)
            wheels += e->message.isPitchWheel() ? 1 : 0;
        EXPECT_EQ (bends->size(), wheels) << tracking;
        for (const auto& bend : *bends)
        {
            // A bend may fall on the onset, since one goes out with the note-on, but not on the
            // offset, where the note is already over.
            EXPECT_GE ((double) bend["time"], (double) note["onset"]);
            EXPECT_LT ((double) bend["time"], (double) note["offset"]);
            // The 14-bit value is centred on 8192 and spans 2 semitones each way: 9421 gives 1229
            // / 8192 * 2, about 0.300. One step is about 0.00024, so the tolerance covers the
            // rounding of the printed number.
            EXPECT_NEAR ((double) bend["semitones"], ((int) bend["value"] - 8192) / 8192.0 * 2.0, 1e-3);
        }
        // The bend sent with the note-on carries the steady pitch.
        EXPECT_NEAR ((double) bends->getFirst()["semitones"], 0.3, 0.02) << tracking;
    }
}

// A failed run must leave the folder as it found it, including the MIDI file when only the note
// list could not be written.
TEST_F (ConverterFixture, NoteListErrorsLeaveNothingBehind)
{
    juce::WavAudioFormat wav;
    auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    const auto in = input.getFullPathName();
    const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    struct RunCase { juce::StringArray args; int code; juce::String starts; };
    // The folder "nowhere" does not exist, so those lists cannot be created and the exit code is
    // 1. The key "Q" gets through parsing and is refused by the run itself with 2, the code for
    // bad options.
    const RunCase failing[] = {
        { { in, "-o", path ("a.mid"), "--notes", path ("nowhere/a.csv") }, 1, "cannot write" },
        { { in, "--no-midi", "--notes", path ("nowhere/a.json") }, 1, "cannot write" },
        { { in, "-o", path ("d.mid"), "--notes", path ("d.csv"), "--key", "Q" }, 2, "invalid value 'Q' for --key" },
    };
    for (const auto& c : failing)
    {
        ConverterOptions o;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse (c.args, o, error)) << error;
        // Counted recursively and with folders, so creating "nowhere" would show as well as a
        // stray file.
        const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
        const auto result = Converter::run (o);
        EXPECT_EQ (result.exitCode, c.code) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.error.startsWith (c.starts)) << result.error;
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before) << result.error;
    }

    // The command line cannot name the MIDI file .json, but the converter still refuses a note
    // list written over it.
    auto clash = optionsFor (input, folder.getChildFile ("b.json"));
    // Both paths are set on the options directly, which gets past the parser and reaches the
    // converter's own check.
    clash.notesFile = clash.output;
    const auto refusedClash = Converter::run (clash);
    EXPECT_EQ (refusedClash.exitCode, 2);
    EXPECT_EQ (refusedClash.error, "--notes must name a file of its own");
    EXPECT_FALSE (clash.output.exists());
}
