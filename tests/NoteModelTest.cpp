// The note model on small synthetic pitch tracks, through both of its look-aheads (the whole
// file and Steady's stream) and, where Live's simpler rules must agree, through Live: what a
// singer does inside one note stays one note, what makes a new note makes one.
#include "core/tracking/MelodyTracker.h"
#include "core/tracking/OfflineTracker.h"
#include "core/tracking/SteadyTracker.h"
#include "PitchTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pitchtrack;

namespace
{
struct Case
{
    const char* name;
    Track track;
    std::vector<int> notes;
    std::vector<double> onsets;   // seconds, where the voice began each note
    // Steady sees 8 frames ahead: where a decision needs more (a scoop or a glide longer than
    // 46 ms), its note-on may come this many frames after the note's onset plus its latency,
    // and a vibrato that starts with the note may be heard a semitone off its centre.
    int steadyLateFrames = 1;
    bool steadyPitchMayDiffer = false;
    bool live = false;            // Live writes the same notes
};

TrackerSettings chromatic()
{
    TrackerSettings s;
    s.pitchMode = TrackerSettings::Chromatic;
    return s;
}

Track voiceThenSilence (float from, float to, double seconds)
{
    return Track().rest (0.2).add (seconds, [=] (double t) { return (float) (from + (to - from) * t); }).rest (0.2);
}

std::vector<Case> cases()
{
    const auto gap = [] (double) { return NAN; };
    return {
        // Inside one note.
        { "a scoop up a minor third into a held 60",
          Track().rest (0.2).add (0.08, [] (double t) { return (float) (57.0 + 3.0 * t); }).add (0.5, steady (60.0f)).rest (0.2),
          { 60 }, { 0.2 }, 10 },
        { "vibrato of half a semitone around 60.3, crossing 60.5",
          Track().rest (0.2).add (1.0, [] (double t) { return (float) (60.3 + 0.5 * std::sin (6.2832 * 5.5 * t)); }).rest (0.2),
          { 60 }, { 0.2 }, 13, true },
        { "a slow drift from 59.8 to 60.4", voiceThenSilence (59.8f, 60.4f, 0.8), { 60 }, { 0.2 } },
        { "two frames where the detector loses the pitch, the voice going on",
          Track().rest (0.2).add (0.3, steady (64.0f)).add (2.0 * hop / rate, gap).add (0.3, steady (64.0f)).rest (0.2),
          { 64 }, { 0.2 }, 1, false, true },
        { "a fall at the end", Track().rest (0.2).add (0.5, steady (67.0f)).add (0.06, [] (double t) { return (float) (67.0 - 4.0 * t); }).rest (0.2),
          { 67 }, { 0.2 } },
        { "an octave slip of one frame", Track().rest (0.2).add (0.25, steady (55.0f)).add (hop / rate, steady (67.0f)).add (0.25, steady (55.0f)).rest (0.2),
          { 55 }, { 0.2 }, 1, false, true },
        { "a 10 ms blip of another note", Track().rest (0.2).add (0.3, steady (60.0f)).add (0.01, steady (64.0f)).add (0.3, steady (60.0f)).rest (0.2),
          { 60 }, { 0.2 } },
        { "a tremolo: the level dips to a tenth six times a second",
          Track().rest (0.2).add (1.5, steady (62.0f), [] (double t) { return (float) (0.06 + 0.05 * std::cos (6.2832 * 9.0 * t)); }).rest (0.2),
          { 62 }, { 0.2 } },
        // New notes.
        { "legato steps", Track().rest (0.2).add (0.3, steady (60.0f)).add (0.3, steady (62.0f)).add (0.3, steady (64.0f)).rest (0.2),
          { 60, 62, 64 }, { 0.2, 0.5, 0.8 }, 1, false, true },
        { "a glide of 40 ms into the next note belongs to it",
          Track().rest (0.2).add (0.3, steady (60.0f)).add (0.04, [] (double t) { return (float) (60.0 + 5.0 * t); }).add (0.3, steady (65.0f)).rest (0.2),
          { 60, 65 }, { 0.2, 0.5 }, 8 },
        { "the same note sung again after a consonant (level dip, still voiced)",
          Track().rest (0.2).add (0.3, steady (62.0f)).add (0.04, steady (62.0f), [] (double t) { return (float) (0.1 - 0.08 * std::sin (3.1416 * t)); })
              .add (0.3, steady (62.0f)).rest (0.2),
          { 62, 62 }, { 0.2, 0.52 } },
        { "the same note after a breath", Track().rest (0.2).add (0.3, steady (62.0f)).rest (0.05).add (0.3, steady (62.0f)).rest (0.2),
          { 62, 62 }, { 0.2, 0.55 }, 1, false, true },
    };
}

double seconds (int64_t samples) { return (double) samples / rate; }
} // namespace

TEST (NoteModel, TheWholeFile)
{
    for (const auto& c : cases())
    {
        const auto notes = OfflineTracker().segment (c.track.frames, chromatic(), window);
        ASSERT_EQ (notes.size(), c.notes.size()) << c.name;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].note, c.notes[i]) << c.name << ", note " << i;
            EXPECT_NEAR (seconds (notes[i].start), c.onsets[i], 0.03) << c.name << ", note " << i;
            EXPECT_GT (notes[i].end, notes[i].start) << c.name;
            if (i > 0)
            {
                EXPECT_GE (notes[i].start, notes[i - 1].end) << c.name << ": notes never overlap";
            }
        }
    }
}

// Steady writes the same notes, each note-on its latency after the whole file's onset.
TEST (NoteModel, SteadysLookAhead)
{
    const auto latency = SteadyTracker::getLatencySamples (hop, (int) window, 1);
    for (const auto& c : cases())
    {
        const auto offline = OfflineTracker().segment (c.track.frames, chromatic(), window);
        const auto notes = play<SteadyTracker> (c.track, chromatic());
        ASSERT_EQ (notes.size(), c.notes.size()) << c.name;
        ASSERT_EQ (offline.size(), c.notes.size()) << c.name;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            if (c.steadyPitchMayDiffer)
                EXPECT_LE (std::abs (notes[i].note - c.notes[i]), 1) << c.name;
            else
                EXPECT_EQ (notes[i].note, c.notes[i]) << c.name << ", note " << i;
            const auto expected = offline[i].start + latency;
            EXPECT_GE (notes[i].on, expected - 2 * hop) << c.name << ", note " << i;
            EXPECT_LE (notes[i].on, expected + c.steadyLateFrames * hop) << c.name << ", note " << i;
            EXPECT_GT (notes[i].off, notes[i].on) << c.name << ": every note is released";
        }
    }
}

// Live starts a note on its first voiced frame and needs two frames to change: where that is
// enough, it writes the same notes, each within a window and a hop of the onset.
TEST (NoteModel, LiveWhereItsRulesSuffice)
{
    for (const auto& c : cases())
    {
        if (! c.live)
            continue;
        const auto notes = play<MelodyTracker> (c.track, chromatic());
        ASSERT_EQ (notes.size(), c.notes.size()) << c.name;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].note, c.notes[i]) << c.name << ", note " << i;
            EXPECT_GE (seconds (notes[i].on), c.onsets[i] - 0.01) << c.name << ", note " << i;
            EXPECT_LE (seconds (notes[i].on), c.onsets[i] + seconds (window + 2 * hop)) << c.name << ", note " << i;
            EXPECT_GT (notes[i].off, notes[i].on) << c.name << ": every note is released";
        }
    }
}
