// The Steady tracker: its latency, blips, the gate and Free-mode bends (the notes it shares
// with the offline tracker are in NoteModelTest).
#include "core/tracking/OfflineTracker.h"
#include "core/tracking/SteadyTracker.h"
#include "PitchTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pitchtrack;

namespace
{
std::vector<Played> play (const Track& track, const TrackerSettings& settings, std::vector<NoteEvent>* bends = nullptr)
{
    return pitchtrack::play<SteadyTracker> (track, settings, bends);
}

TrackerSettings chromatic()
{
    TrackerSettings s;
    s.pitchMode = TrackerSettings::Chromatic;
    return s;
}
} // namespace

TEST (SteadyTracker, LatencyIsTheLookAheadAndTheOnsetOffset)
{
    EXPECT_EQ (SteadyTracker::getLatencySamples (256, 1024, 1), 8 * 256 + 358);
    EXPECT_EQ (SteadyTracker::getLatencySamples (256, 1024, 4), 4 * (8 * 256 + 358));
    EXPECT_LT (SteadyTracker::getLatencySamples (256, 1024, 1) / 44100.0, 0.060);
}

TEST (SteadyTracker, NoBlipsAndNoNoteBelowTheGate)
{
    EXPECT_TRUE (play (Track().rest (0.2).add (0.02, steady (60.0f)).rest (0.2), chromatic()).empty());
    EXPECT_TRUE (play (Track().rest (0.2).add (0.5, steady (60.0f), 0.005f).rest (0.2), chromatic()).empty());
}

// As offline: F#4 then G4 in C major are two G4s; a pitch wandering within a semitone is one.
TEST (SteadyTracker, SnappingToTheScaleJoinsNoNotes)
{
    TrackerSettings scale;
    scale.pitchMode = TrackerSettings::Scale;
    const auto notesOf = [] (const std::vector<Played>& played)
    {
        std::vector<int> out;
        for (const auto& p : played)
            out.push_back (p.note);
        return out;
    };
    const auto legato = Track().rest (0.1).add (0.6, steady (66.1f)).add (0.6, steady (67.0f)).rest (0.1);
    EXPECT_EQ (notesOf (play (legato, chromatic())), (std::vector<int> { 66, 67 }));
    EXPECT_EQ (notesOf (play (legato, scale)), (std::vector<int> { 67, 67 }));
    const auto drift = Track().rest (0.1).add (0.6, steady (66.7f)).add (0.6, steady (67.3f)).rest (0.1);
    EXPECT_EQ (notesOf (play (drift, scale)), (std::vector<int> { 67 }));
}

// A tremolo's valleys deep enough to re-strike a note: the whole file sees the valleys on
// both sides of each and writes one note; the stream knows a tremolo once it has heard two
// valleys at its rate, so only the first valley that may re-strike does.
TEST (SteadyTracker, ATremoloReStrikesOnceAtMost)
{
    for (const double hertz : { 5.3, 8.0 })
    {
        const auto track = Track().rest (0.2).add (1.5, steady (62.0f), [hertz] (double t)
                                                   { return (float) (0.08 + 0.06 * std::cos (6.2832 * hertz * 1.5 * t)); }).rest (0.2);
        const auto notes = play (track, chromatic());
        ASSERT_GE (notes.size(), 1u) << hertz << " Hz";
        EXPECT_LE (notes.size(), 2u) << hertz << " Hz";
        for (const auto& n : notes)
            EXPECT_EQ (n.note, 62) << hertz << " Hz";
        EXPECT_EQ (OfflineTracker().segment (track.frames, chromatic(), window).size(), 1u) << hertz << " Hz";
    }
}

TEST (SteadyTracker, FreeModeBendsFollowAVibrato)
{
    TrackerSettings free;
    free.pitchMode = TrackerSettings::Free;
    std::vector<NoteEvent> bends;
    const auto notes = play (Track().rest (0.1).add (1.0, [] (double t) { return (float) (60.2 + 0.4 * std::sin (6.2832 * 5.5 * t)); }).rest (0.1),
                             free, &bends);
    ASSERT_EQ (notes.size(), 1u);
    ASSERT_GT (bends.size(), 20u);
    int low = 16383, high = 0;
    for (const auto& b : bends)
    {
        low = std::min (low, b.bendValue);
        high = std::max (high, b.bendValue);
    }
    // The note plus its bend (range 2: 4096 per semitone) is the sung pitch, 60.2 +- 0.4.
    EXPECT_NEAR (notes[0].note + (low - 8192) / 4096.0, 59.8, 0.05);
    EXPECT_NEAR (notes[0].note + (high - 8192) / 4096.0, 60.6, 0.05);
}

// Free mode: the bend follows the note's own pitch, not the detector's octave slips (a few
// frames an octave or a twelfth off, inside the note or at its very end) nor the release's
// fall: no bend goes beyond the note's own wobble (vibrato of +-0.3 semitones around 60.2) by
// as much as a semitone, while the vibrato is still followed.
TEST (SteadyTracker, FreeModeBendsIgnoreOctaveSlipsAndTheRelease)
{
    TrackerSettings free;
    free.pitchMode = TrackerSettings::Free;
    free.bendRange = 12.0f;
    // Steady looks 46 ms ahead: it cannot tell a slip in a note's first frames from its pitch,
    // and it sees a release as a fall within that look-ahead.
    for (const auto& c : bendSpoilingCases (false, 0.03))
    {
        std::vector<NoteEvent> bends;
        const auto notes = play (c.track, free, &bends);
        ASSERT_EQ (notes.size(), 1u) << c.name;
        ASSERT_EQ (notes[0].note, 60) << c.name;
        ASSERT_GT (bends.size(), 10u) << c.name;
        BendReach reach;
        for (const auto& b : bends)
            reach.add (b.bendValue, free.bendRange);
        EXPECT_TRUE (reach.followsTheVoice()) << c.name << ": bends from " << reach.low << " to " << reach.high;
    }
}
