// The offline tracker on small synthetic pitch tracks: blips, pitch modes and Free-mode bends
// (what makes a note, through both look-aheads, is in NoteModelTest).
#include "core/tracking/OfflineTracker.h"
#include "PitchTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace pitchtrack;

namespace
{
std::vector<SegmentedNote> segment (const Track& track, int pitchMode = TrackerSettings::Chromatic, int octave = 0)
{
    TrackerSettings settings;
    settings.pitchMode = pitchMode;
    settings.octave = octave;
    return OfflineTracker().segment (track.frames, settings, window);
}

std::vector<int> notesOf (const std::vector<SegmentedNote>& notes)
{
    std::vector<int> out;
    for (const auto& n : notes)
        out.push_back (n.note);
    return out;
}

} // namespace

// Voiced sounds shorter than the minimum note are no notes; a level below the gate is silence.
TEST (OfflineTracker, NoBlips)
{
    EXPECT_TRUE (segment (Track().rest (0.2).add (0.05, steady (60.0f)).rest (0.2)).empty());
    EXPECT_EQ (notesOf (segment (Track().rest (0.2).add (0.12, steady (60.0f)).rest (0.2))), (std::vector<int> { 60 }));
    EXPECT_TRUE (segment (Track().rest (0.2).add (0.5, steady (60.0f), 0.005f).rest (0.2)).empty());
    EXPECT_TRUE (segment (Track()).empty());
}

// The note's pitch goes through the plug-in's rules: scale snapping, the octave shift.
TEST (OfflineTracker, PitchModesAndOctave)
{
    const auto sung = Track().rest (0.1).add (0.4, steady (61.3f)).rest (0.1);
    EXPECT_EQ (notesOf (segment (sung, TrackerSettings::Chromatic)), (std::vector<int> { 61 }));
    EXPECT_EQ (notesOf (segment (sung, TrackerSettings::Scale)), (std::vector<int> { 62 })) << "C major: D is nearest";
    EXPECT_EQ (notesOf (segment (sung, TrackerSettings::Scale, -1)), (std::vector<int> { 50 }));
    EXPECT_EQ (notesOf (segment (sung, TrackerSettings::Chromatic, 2)), (std::vector<int> { 85 }));
    EXPECT_TRUE (segment (Track().add (0.4, steady (120.0f)), TrackerSettings::Chromatic, 2).empty()) << "beyond note 127";
}

// Two notes sung a semitone apart stay two notes when the scale snaps both to one note (F#4
// then G4 in C major: two G4s, as Chromatic gives F#4 and G4); a pitch that wanders within one
// semitone stays one note.
TEST (OfflineTracker, SnappingToTheScaleJoinsNoNotes)
{
    const auto legato = Track().rest (0.1).add (0.6, steady (66.1f)).add (0.6, steady (67.0f)).rest (0.1);
    EXPECT_EQ (notesOf (segment (legato, TrackerSettings::Chromatic)), (std::vector<int> { 66, 67 }));
    EXPECT_EQ (notesOf (segment (legato, TrackerSettings::Scale)), (std::vector<int> { 67, 67 }));

    const auto drift = Track().rest (0.1).add (0.6, steady (66.7f)).add (0.6, steady (67.3f)).rest (0.1);
    EXPECT_EQ (notesOf (segment (drift, TrackerSettings::Scale)), (std::vector<int> { 67 }));
}

// Free mode: the note's deviation goes out as pitch-bend, and bends follow vibrato and
// glides while the note is held.
TEST (OfflineTracker, FreeModeBendsFollowThePitch)
{
    TrackerSettings settings;
    settings.pitchMode = TrackerSettings::Free;
    settings.bendRange = 2.0f;

    const auto vibrato = Track().rest (0.1).add (1.0, [] (double t) { return (float) (60.2 + 0.4 * std::sin (6.2832 * 5.5 * t)); }).rest (0.1);
    auto notes = OfflineTracker().segment (vibrato.frames, settings, window);
    ASSERT_EQ (notesOf (notes), (std::vector<int> { 60 }));
    ASSERT_GT (notes[0].bends.size(), 20u);
    EXPECT_EQ (notes[0].bends.front().position, notes[0].start);
    int low = 16383, high = 0;
    for (const auto& b : notes[0].bends)
    {
        low = std::min (low, b.value);
        high = std::max (high, b.value);
        EXPECT_GE (b.position, notes[0].start);
        EXPECT_LT (b.position, notes[0].end);
    }
    // 60.2 +- 0.4 semitones with a range of 2: 8192 + 4096 x (-0.2 .. 0.6).
    EXPECT_NEAR (low, 8192 - 819, 120);
    EXPECT_NEAR (high, 8192 + 2457, 120);

    // A slow glide of half a semitone inside one note: the bends rise with it.
    const auto glide = Track().rest (0.1).add (0.2, steady (60.0f)).add (0.3, [] (double t) { return (float) (60.0 + 0.5 * t); })
                           .add (0.2, steady (60.5f)).rest (0.1);
    notes = OfflineTracker().segment (glide.frames, settings, window);
    ASSERT_EQ (notes.size(), 1u);
    ASSERT_GT (notes[0].bends.size(), 5u);
    EXPECT_NEAR (notes[0].bends.front().value, 8192, 50);
    EXPECT_NEAR (notes[0].bends.back().value, 8192 + (notes[0].note == 60 ? 2048 : -2048), 60);
    for (size_t i = 1; i < notes[0].bends.size(); ++i)
        EXPECT_GE (notes[0].bends[i].value, notes[0].bends[i - 1].value) << "the bend follows the rising pitch";
}

// Free mode: a bend follows the note's own pitch. The detector's octave slips (a few frames an
// octave off, at the start, inside or at the very end of the note) and the release's fall
// are not the voice: no bend goes beyond the note's own wobble (vibrato of +-0.3 semitones
// around 60.2) by as much as a semitone, while the vibrato is still followed.
TEST (OfflineTracker, FreeModeBendsIgnoreOctaveSlipsAndTheRelease)
{
    TrackerSettings settings;
    settings.pitchMode = TrackerSettings::Free;
    settings.bendRange = 12.0f;
    for (const auto& c : bendSpoilingCases (true, 0.05))
    {
        const auto notes = OfflineTracker().segment (c.track.frames, settings, window);
        ASSERT_EQ (notesOf (notes), (std::vector<int> { 60 })) << c.name;
        ASSERT_GT (notes[0].bends.size(), 10u) << c.name;
        BendReach reach;
        for (const auto& b : notes[0].bends)
            reach.add (b.value, settings.bendRange);
        EXPECT_TRUE (reach.followsTheVoice()) << c.name << ": bends from " << reach.low << " to " << reach.high;
    }

    // A scoop into the note is the voice: it is followed.
    const auto scooped = Track().rest (0.1).add (0.06, [] (double t) { return (float) (58.0 + 2.0 * t); }).add (0.5, sungWithVibrato).rest (0.1);
    const auto notes = OfflineTracker().segment (scooped.frames, settings, window);
    ASSERT_EQ (notesOf (notes), (std::vector<int> { 60 }));
    EXPECT_LT (notes[0].bends.front().value, 8192 - 682) << "the bend starts a semitone and more below";
}
