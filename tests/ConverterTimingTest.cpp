// Where the converter puts notes in the MIDI file: drum hits at their start, quantizing to
// the tempo's grid, and a quantized melody kept to one voice.

#include "ConverterFixture.h"
#include "TestSignals.h"
#include "tools/convert/GridQuantizer.h"
#include "core/plugin/MidiFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// What the timing tests need from a written MIDI file, in the file's own ticks, so that a
// comparison can be exact to the tick rather than pass through seconds.
struct MidiFileTicks
{
    // Stays 0 when the file can't be read or its first track has no tempo event.
    int microsecondsPerQuarter = 0;
    std::vector<std::pair<int, int>> notes;   // note-on and note-off ticks, in time order
};

// Reads only the first track. A file that won't open or parse gives an empty result, not an error,
// so callers assert the number of notes before they index into them.
MidiFileTicks midiFileTicks (const juce::File& file)
{
    MidiFileTicks result;
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return result;
    // Pairing changes the sequence and getTrack gives a const one, so this works on a copy.
    juce::MidiMessageSequence track (*midi.getTrack (0));
    track.updateMatchedPairs();
    for (const auto* e : track)
    {
        // MIDI stores the tempo as whole microseconds per quarter and JUCE returns seconds;
        // rounding gets the stored integer back, as 0.5 s becomes 500000. With several tempo
        // events the last one counts.
        if (e->message.isTempoMetaEvent())
            result.microsecondsPerQuarter = (int) std::lround (e->message.getTempoSecondsPerQuarterNote() * 1.0e6);
        // Timestamps are still ticks here because nothing has converted them to seconds. A note-on
        // without a matching note-off is left out, so it shows up as a missing note in the
        // callers' size checks.
        if (e->message.isNoteOn() && e->noteOffObject != nullptr)
            result.notes.emplace_back ((int) e->message.getTimeStamp(), (int) e->noteOffObject->message.getTimeStamp());
    }
    return result;
}

struct TickNote
{
    // off is -1 until the matching note-off is read, so a note left open has a negative length and
    // fails a check on minimum length.
    int on, off, note;
};

// The melody notes (channel 1) of a MIDI file in ticks, in time order, read strictly: a
// note-on while another melody note sounds is an overlap, and so is a note-off without one.
std::vector<TickNote> melodyTicks (const juce::File& file, int& overlaps)
{
    overlaps = 0;
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return {};
    std::vector<TickNote> notes;
    // True while the last entry of notes is still open. It is false as long as notes is empty,
    // which keeps the notes.back() below from being reached on an empty vector.
    bool sounding = false;
    for (const auto* e : *midi.getTrack (0))
    {
        const auto& m = e->message;
        // Tempo and other meta events have channel 0 in JUCE, so this drops them along with the
        // notes on other channels.
        if (m.getChannel() != 1 || ! m.isNoteOnOrOff())
            continue;
        const int tick = (int) m.getTimeStamp();
        // JUCE counts a note-on with velocity 0 as a note-off, so both ways of ending a note take
        // the branches below.
        if (m.isNoteOn())
        {
            // The new note takes over as the open one and the earlier note keeps off at -1. On 60,
            // on 64, off 60, off 64 therefore counts two overlaps: the second note-on, then the
            // note-off for 60, which no longer matches the last note.
            overlaps += sounding ? 1 : 0;
            notes.push_back ({ tick, -1, m.getNoteNumber() });
            sounding = true;
        }
        else if (! sounding || notes.back().note != m.getNoteNumber())
            ++overlaps;
        else
        {
            notes.back().off = tick;
            sounding = false;
        }
    }
    return notes;
}
} // namespace

// A drum note sits where the hit starts (not where the plug-in finished listening to it) and
// lasts long enough to be seen and played, in the results, the listing and the MIDI file,
// at every sample rate (96 kHz is analysed decimated).
TEST_F (ConverterFixture, DrumNotesSitAtTheHitWithAVisibleLength)
{
    juce::WavAudioFormat wav;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // Converts seconds to the nearest sample index at this rate.
        const auto at = [rate] (double seconds) { return (int) std::lround (seconds * rate); };
        // Each entry is a start sample and the sound placed there.
        std::vector<std::pair<int, std::vector<float>>> kicks, hats, song;
        // Four examples of each sound to teach from, 0.2 s apart; the last starts at 0.67 s,
        // inside the 0.9 s given to placeHits.
        for (int i = 0; i < 4; ++i)
        {
            kicks.emplace_back (at (0.07 + i * 0.2), testsignals::thump (rate, 0.6f, 10u + (uint32_t) i));
            hats.emplace_back (at (0.07 + i * 0.2), testsignals::hiss (rate, 0.4f, 20u + (uint32_t) i));
        }
        // Uneven gaps, so no fixed grid can line the notes up by chance.
        const std::vector<double> hitSeconds { 0.050, 0.262, 0.431, 0.700, 0.853, 1.121 };
        // Runs parallel to hitSeconds, one letter per hit: the kicks are at 0.050, 0.431 and 1.121
        // s and the hats at 0.262, 0.700 and 0.853 s. Both must keep the same length, as the loops
        // index them together.
        const char* order = "khkhhk";
        for (size_t i = 0; i < hitSeconds.size(); ++i)
            song.emplace_back (at (hitSeconds[i]), order[i] == 'k' ? testsignals::thump (rate, 0.7f, 50u + (uint32_t) i)
                                                                   : testsignals::hiss (rate, 0.35f, 60u + (uint32_t) i));
        auto kickFile = writeAudio (juce::String ((int) rate) + "-kicks.wav", testsignals::placeHits (at (0.9), kicks), rate, 1, wav);
        auto hatFile = writeAudio (juce::String ((int) rate) + "-hats.wav", testsignals::placeHits (at (0.9), hats), rate, 1, wav);
        auto songFile = writeAudio (juce::String ((int) rate) + "-song.wav", testsignals::placeHits (at (1.4), song), rate, 1, wav);
        // The same name serves every rate and the quantized run below, so the file has to be read
        // before the next run writes to it.
        auto midiFile = folder.getChildFile ("song.mid");

        ConverterOptions o;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse ({ songFile.getFullPathName(), "-o", midiFile.getFullPathName(), "--teach",
                                                "kick=" + kickFile.getFullPathName(), "--teach", "hat=" + hatFile.getFullPathName() },
                                              o, error))
            << error;
        const auto result = Converter::run (o);
        ASSERT_EQ (result.exitCode, 0) << result.error;
        ASSERT_EQ (result.notes.size(), hitSeconds.size());
        const auto ticks = midiFileTicks (midiFile);
        ASSERT_EQ (ticks.notes.size(), hitSeconds.size());
        // The first line of the listing is a heading, so note i is on line i + 1.
        const auto listing = juce::StringArray::fromLines (Converter::formatNotes (result.notes));
        for (size_t i = 0; i < hitSeconds.size(); ++i)
        {
            const auto& n = result.notes[i];
            // 36 and 42 are the General MIDI bass drum and closed hi-hat.
            EXPECT_EQ (n.note, order[i] == 'k' ? 36 : 42) << i;
            EXPECT_NEAR (n.startSeconds, hitSeconds[i], 0.003) << "hit " << i;
            // The length is a fixed 60 ms, not a measured one, hence the far tighter tolerance
            // than for the start.
            EXPECT_NEAR (n.durationSeconds, 0.060, 1.0e-9) << "hit " << i;
            EXPECT_NEAR (ticks.notes[i].first, hitSeconds[i] * MidiFileWriter::ticksPerSecond, 0.003 * MidiFileWriter::ticksPerSecond) << i;
            // Start and end can each be half a tick off after rounding, so the length may differ
            // by one tick.
            EXPECT_NEAR (ticks.notes[i].second - ticks.notes[i].first, 0.060 * MidiFileWriter::ticksPerSecond, 1.0) << i;
            EXPECT_TRUE (listing[(int) i + 1].endsWith ("0.060 s")) << listing[(int) i + 1];
        }

        // On quarters (0.5 s) each drum note is a voice of its own: the two hats nearest 0.5 s
        // merge into one hit, a kick and a hat may share a line, every hit lasts one step.
        ConverterOptions quantized = o;
        // Only the grid changes; the taught sounds, input and output file are those of the first
        // run.
        quantized.quantizeGrid = GridQuantizer::gridInQuarters ("1/4");
        auto onGrid = Converter::run (quantized);
        ASSERT_EQ (onGrid.exitCode, 0) << onGrid.error;
        // A kick and a hat may start at the same time, so the pitch breaks the tie and gives the
        // order of the expected list.
        std::sort (onGrid.notes.begin(), onGrid.notes.end(), [] (const ConvertedNote& a, const ConvertedNote& b)
                   { return a.startSeconds != b.startSeconds ? a.startSeconds < b.startSeconds : a.note < b.note; });
        // In steps of 0.5 s the kicks at 0.050, 0.431 and 1.121 go to 0, 0.5 and 1.0. The hats at
        // 0.262 and 0.700 both go to 0.5 and become one, and the hat at 0.853 goes to 1.0, so six
        // hits leave five notes. The hat at 0.262 is 12 ms past the midpoint of 0.25, more than
        // the 3 ms allowed for detection.
        const std::vector<std::pair<double, int>> expected { { 0.0, 36 }, { 0.5, 36 }, { 0.5, 42 }, { 1.0, 36 }, { 1.0, 42 } };
        ASSERT_EQ (onGrid.notes.size(), expected.size()) << Converter::formatNotes (onGrid.notes);
        const auto gridTicks = midiFileTicks (midiFile);
        ASSERT_EQ (gridTicks.notes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_NEAR (onGrid.notes[i].startSeconds, expected[i].first, 1e-9) << i;
            EXPECT_EQ (onGrid.notes[i].note, expected[i].second) << i;
            EXPECT_NEAR (onGrid.notes[i].durationSeconds, 0.5, 1e-9) << i;
            EXPECT_EQ (gridTicks.notes[i].second - gridTicks.notes[i].first, MidiFileWriter::ticksPerQuarter) << i;
        }
    }
}

// Sung notes a few milliseconds off the grid land on it in the MIDI file, at the chosen tempo.
TEST_F (ConverterFixture, QuantizesToTheTemposGrid)
{
    // startLine and endLine count grid steps from zero and are where the note should end up;
    // offset is how many seconds off its line the note is sung, and seconds is how long it is
    // sung.
    struct Sung { int note; int startLine; double offset; double seconds; int endLine; };
    struct Case { const char* what; double bpm; const char* grid; std::vector<Sung> notes; };
    const Case cases[] = {
        { "sixteenths at 120", 120, "1/16", { { 64, 4, 0.004, 0.242, 6 }, { 67, 8, -0.005, 0.25, 10 }, { 72, 12, 0.006, 0.49, 16 } } },
        { "eighths at 90", 90, "1/8", { { 64, 2, 0.005, 0.33, 3 }, { 69, 4, -0.004, 0.66, 6 } } },
        { "eighth triplets at 120", 120, "1/8t", { { 64, 3, 0.004, 0.33, 5 }, { 67, 7, -0.005, 0.17, 8 } } },
        { "short notes last one step", 120, "1/4", { { 64, 1, 0.004, 0.12, 2 }, { 67, 3, 0.003, 0.15, 4 } } },
        { "quarters at 100", 100, "1/4", { { 62, 1, -0.006, 0.59, 2 }, { 65, 3, 0.005, 1.2, 5 } } },
    };
    juce::WavAudioFormat wav;
    const double rate = 44100.0;
    for (const auto& c : cases)
    {
        const double quarters = GridQuantizer::gridInQuarters (c.grid);
        // A quarter at 90 bpm is no whole number of microseconds, so a step taken straight from
        // the bpm would miss the file's grid by more than the 1e-9 s allowed below.
        const double step = quarters * MidiFileWriter::microsecondsPerQuarter (c.bpm) / 1.0e6;   // the file's own tempo
        // Rounded, not truncated, because a triplet's fraction of a quarter has no exact
        // floating-point value.
        const int stepTicks = (int) std::lround (quarters * MidiFileWriter::ticksPerQuarter);
        std::vector<std::pair<int, std::vector<float>>> placed;
        for (const auto& n : c.notes)
            placed.emplace_back ((int) std::lround ((n.startLine * step + n.offset) * rate),
                                 testsignals::voice (testsignals::midiToHz (n.note), rate, (int) (n.seconds * rate)));
        const auto& last = c.notes.back();
        // Every case reuses this name, so the previous case's audio is removed first.
        folder.getChildFile ("grid.wav").deleteFile();
        // Half a second follows the last end line, so the final note can end before the audio
        // does.
        auto input = writeAudio ("grid.wav", testsignals::placeHits ((int) ((last.endLine * step + 0.5) * rate), placed), rate, 1, wav);
        const auto tempo = juce::String (c.bpm);

        // As heard, at the chosen tempo: the same seconds as at 120 bpm.
        auto heard = folder.getChildFile ("heard.mid");
        ConverterOptions options;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "-o", heard.getFullPathName(), "--tempo", tempo },
                                              options, error));
        // This unquantized run is the baseline. The expected positions further down are worked out
        // from its notes, not from the sung times, so small detection errors don't disturb the
        // exact comparisons.
        const auto raw = Converter::run (options);
        ASSERT_EQ (raw.exitCode, 0) << raw.error;
        ASSERT_EQ (raw.notes.size(), c.notes.size()) << c.what << "\n" << Converter::formatNotes (raw.notes);
        const auto heardTicks = midiFileTicks (heard);
        EXPECT_EQ (heardTicks.microsecondsPerQuarter, MidiFileWriter::microsecondsPerQuarter (c.bpm)) << c.what;
        const double ticksPerSecond = MidiFileWriter::ticksPerSecondAt (c.bpm);
        ASSERT_EQ (heardTicks.notes.size(), c.notes.size()) << c.what;
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            EXPECT_EQ (heardTicks.notes[i].first, (int) std::round (raw.notes[i].startSeconds * ticksPerSecond)) << c.what;
            // 30 ms of detection error plus the sung offset stays well under half of the smallest
            // step, 62.5 ms, so the nearest line is still the intended one.
            EXPECT_NEAR (raw.notes[i].startSeconds, c.notes[i].startLine * step + c.notes[i].offset, 0.03) << c.what;
        }
        const auto heardSeconds = midiFileNotes (heard);
        ASSERT_EQ (heardSeconds.size(), c.notes.size());
        // Rounding to a tick moves an onset by half a tick at most.
        for (size_t i = 0; i < c.notes.size(); ++i)
            EXPECT_NEAR (heardSeconds[i].onset, raw.notes[i].startSeconds, 0.5 / ticksPerSecond + 1e-9) << c.what;

        // Full strength: on the grid lines, to the tick. Half strength: halfway there.
        for (const int strength : { 100, 50 })
        {
            auto output = folder.getChildFile ("grid.mid");
            ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "-o", output.getFullPathName(), "--tempo", tempo,
                                                    "--quantize", c.grid, "--quantize-strength", juce::String (strength) },
                                                  options, error))
                << error;
            const auto moved = Converter::run (options);
            ASSERT_EQ (moved.exitCode, 0) << moved.error;
            const auto ticks = midiFileTicks (output);
            ASSERT_EQ (ticks.notes.size(), c.notes.size()) << c.what;
            ASSERT_EQ (moved.notes.size(), c.notes.size()) << c.what;
            for (size_t i = 0; i < c.notes.size(); ++i)
            {
                const auto& n = c.notes[i];
                const double s = strength / 100.0;
                // Start and end are each pulled towards their own line, so the length changes too.
                // A short note heard from 0.504 to 0.624 s with lines at 0.5 and 1.0 becomes 0.5
                // to 1.0 at full strength and 0.502 to 0.812 at half.
                const double rawStart = raw.notes[i].startSeconds, rawEnd = rawStart + raw.notes[i].durationSeconds;
                const double start = rawStart + (n.startLine * step - rawStart) * s;
                const double end = rawEnd + (n.endLine * step - rawEnd) * s;
                EXPECT_NEAR (moved.notes[i].startSeconds, start, 1e-9) << c.what << " " << strength << "% note " << i;
                EXPECT_NEAR (moved.notes[i].startSeconds + moved.notes[i].durationSeconds, end, 1e-9)
                    << c.what << " " << strength << "% note " << i;
                EXPECT_EQ (ticks.notes[i].first, (int) std::round (start * ticksPerSecond)) << c.what << " note " << i;
                EXPECT_EQ (ticks.notes[i].second, (int) std::round (end * ticksPerSecond)) << c.what << " note " << i;
                // Only at full strength do notes sit on the lines, so only then can they be
                // checked in whole steps of ticks, without going through seconds.
                if (strength == 100)
                {
                    EXPECT_EQ (ticks.notes[i].first, n.startLine * stepTicks) << c.what << " note " << i;
                    EXPECT_EQ (ticks.notes[i].second, n.endLine * stepTicks) << c.what << " note " << i;
                }
            }
        }
    }
}

// A sung line stays one voice on any grid, whatever the tracking: fast repeats, re-attacks
// and short notes that land on the same grid line merge (the same pitch) or move to the next
// line; no note is shorter than one step; the MIDI file, the note list and --print agree.
TEST_F (ConverterFixture, QuantizingKeepsAMelodyOneVoice)
{
    // A quick line at 120 bpm with vibrato: repeats 90 ms apart, notes of 60 to 110 ms, legato
    // steps, re-attacks after 10 ms gaps.
    struct Sung { double start, seconds; int note; };
    const Sung line[] = {
        { 0.20, 0.09, 67 }, { 0.30, 0.09, 67 }, { 0.40, 0.09, 67 }, { 0.50, 0.40, 72 }, { 0.90, 0.07, 71 },
        { 0.97, 0.06, 69 }, { 1.03, 0.30, 67 }, { 1.34, 0.11, 64 }, { 1.46, 0.11, 64 }, { 1.57, 0.08, 65 },
        { 1.65, 0.35, 67 }, { 2.10, 0.09, 72 }, { 2.20, 0.09, 72 }, { 2.30, 0.25, 71 }, { 2.55, 0.07, 69 },
        { 2.62, 0.50, 67 },
    };
    const double rate = 44100.0;
    // The last note ends at 3.12 s, which leaves some silence after it.
    std::vector<float> signal ((size_t) (3.4 * rate), 0.0f);
    for (const auto& n : line)
    {
        const auto tone = testsignals::voice (testsignals::midiToHz (n.note), rate, (int) (n.seconds * rate), 0.3f, 0.25);
        const auto at = (size_t) std::lround (n.start * rate);
        // Tones are added to the buffer, not written over it, and anything past its end is
        // dropped.
        for (size_t i = 0; i < tone.size() && at + i < signal.size(); ++i)
            signal[at + i] += tone[i];
    }
    juce::WavAudioFormat wav;
    auto input = writeAudio ("quick.wav", signal, rate, 1, wav);
    auto midiFile = folder.getChildFile ("quick.mid");
    auto csvFile = folder.getChildFile ("quick.csv");

    int collisions = 0;   // runs whose heard notes would share a grid line
    // Three grids, three tracking modes and two pitch modes make 18 runs on the same audio.
    for (const char* grid : { "1/4", "1/8", "1/16" })
        for (const char* tracking : { "offline", "live", "steady" })
            for (const char* pitchMode : { "Scale", "Chromatic" })
            {
                const auto what = juce::String (grid) + " " + tracking + " " + pitchMode;
                const double quarters = GridQuantizer::gridInQuarters (grid);
                const int stepTicks = (int) std::lround (quarters * MidiFileWriter::ticksPerQuarter);
                // No tempo is passed, so a quarter lasts 0.5 s, as at 120 bpm.
                const double step = quarters * 0.5;
                ConverterOptions options;
                juce::String error;
                ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "-o", midiFile.getFullPathName(), "--notes",
                                                        csvFile.getFullPathName(), "--tracking", tracking, "--pitchMode",
                                                        pitchMode, "--quantize", grid },
                                                      options, error))
                    << error;
                const auto result = Converter::run (options);
                ASSERT_EQ (result.exitCode, 0) << result.error;

                // Runs the same settings again without the grid to see what was heard. MIDI and
                // note list are switched off because the files of the quantized run are read only
                // after this; writing them here would replace what is being tested.
                auto heardOptions = options;
                heardOptions.quantizeGrid = 0.0;
                heardOptions.noMidi = true;
                heardOptions.notesFile = juce::File();
                const auto heard = Converter::run (heardOptions);
                for (size_t i = 1; i < heard.notes.size(); ++i)
                    collisions += std::floor (heard.notes[i].startSeconds / step + 0.5)
                                          == std::floor (heard.notes[i - 1].startSeconds / step + 0.5) ? 1 : 0;

                int overlaps = 0;
                const auto ticks = melodyTicks (midiFile, overlaps);
                // Without a minimum, a file with no notes would pass all the loops below.
                ASSERT_GE (ticks.size(), 4u) << what;
                EXPECT_EQ (overlaps, 0) << what << "\n" << Converter::formatNotes (result.notes);
                for (size_t i = 0; i < ticks.size(); ++i)
                {
                    // This also catches a note that was never closed, as its off is still -1.
                    EXPECT_GE (ticks[i].off - ticks[i].on, stepTicks) << what << " note " << i;
                    EXPECT_EQ (ticks[i].on % stepTicks, 0) << what << " note " << i;
                    if (i > 0)
                    {
                        // Equality is allowed: a note may start on the tick where the one before
                        // it ends.
                        EXPECT_GE (ticks[i].on, ticks[i - 1].off) << what << " note " << i;
                    }
                }

                // The list, the printed notes and the file: the same notes.
                juce::String header;
                const auto listed = csvNotes (csvFile, header);
                ASSERT_EQ (listed.size(), ticks.size()) << what;
                ASSERT_EQ (result.notes.size(), ticks.size()) << what << "\n" << Converter::formatNotes (result.notes);
                // The trailing line break is trimmed because fromLines would turn it into an extra
                // empty entry; what remains is the heading and one line per note.
                const auto printed = juce::StringArray::fromLines (Converter::formatNotes (result.notes).trimEnd());
                ASSERT_EQ (printed.size(), (int) ticks.size() + 1) << what;
                for (size_t i = 0; i < ticks.size(); ++i)
                {
                    // The ticks in the file are the reference, and the list, the returned notes
                    // and the printed text are each compared with them.
                    const double on = ticks[i].on / MidiFileWriter::ticksPerSecond, off = ticks[i].off / MidiFileWriter::ticksPerSecond;
                    EXPECT_NEAR (listed[i].onset, on, 1e-6) << what << " note " << i;
                    EXPECT_NEAR (listed[i].offset, off, 1e-6) << what << " note " << i;
                    EXPECT_EQ (listed[i].note, ticks[i].note) << what << " note " << i;
                    EXPECT_NEAR (result.notes[i].startSeconds, on, 1e-6) << what << " note " << i;
                    EXPECT_NEAR (result.notes[i].durationSeconds, off - on, 1e-6) << what << " note " << i;
                    EXPECT_GE (result.notes[i].durationSeconds, step - 1e-9) << what << " note " << i;
                    EXPECT_TRUE (printed[(int) i + 1].contains (juce::String (off - on, 3) + " s")) << what << ": " << printed[(int) i + 1];
                }
            }
    // Guards the test itself: over 18 runs this asks for more than one collision per run on
    // average. If the line or the detection changed so that notes rarely met on a line, the checks
    // above would pass without exercising the merging and moving.
    EXPECT_GT (collisions, 18) << "the line puts notes on shared grid lines";
}
