#include "core/tracking/MelodyTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
TrackerSettings settingsFor (int pitchMode, int key = 0, int scale = 0, float bendRange = 2.0f)
{
    TrackerSettings s;
    s.pitchMode = pitchMode;
    s.key = key;
    s.scale = scale;
    s.bendRange = bendRange;
    return s;
}

// A voiced frame whose fractional note is exactly m (octave 0).
PitchResult frameAt (double m, float level = 0.05f)
{
    return { (float) (440.0 * std::pow (2.0, (m - 69.0) / 12.0)), 0.95f, level, true };
}

PitchResult unvoiced() { return { 0.0f, 0.0f, 0.0f, true }; }

struct Event
{
    int kind, note, velocity, bend;
    bool operator== (const Event& o) const
    {
        return kind == o.kind && note == o.note && velocity == o.velocity && bend == o.bend;
    }
};

std::ostream& operator<< (std::ostream& os, const Event& e)
{
    return os << "{" << e.kind << "," << e.note << "," << e.velocity << "," << e.bend << "}";
}

constexpr int On = NoteEvent::NoteOn, Off = NoteEvent::NoteOff, Bend = NoteEvent::PitchBend;

class TrackerFixture : public ::testing::Test
{
protected:
    std::vector<Event> feed (const PitchResult& r, const TrackerSettings& s)
    {
        std::vector<NoteEvent> events;
        events.reserve (8);
        tracker.step (r, s, events);
        std::vector<Event> out;
        for (const auto& e : events)
            out.push_back ({ e.kind, e.note, e.kind == On ? -1 : e.velocity, e.bendValue });
        return out;
    }

    MelodyTracker tracker;
};
} // namespace

TEST (Quantizer, SnapsToKeyAndScaleWithTiesToTheLowerNote)
{
    struct Case { int mode, key, scale; float m; int expected; };
    const Case cases[] = {
        { 0, 4, 0, 63.5f, 63 },    // E major: D# and E equally near
        { 1, 0, 0, 60.5f, 61 },    // chromatic: halves away from zero
        { 2, 0, 0, 60.5f, 61 },    // free rounds the same way
        { 0, 0, 0, 61.0f, 60 },    // C major: 60 and 62 tie
        { 0, 0, 0, 126.8f, 127 },  // G at the top
        { 0, 0, 0, 0.2f, 0 },
        { 0, 9, 6, 62.9f, 62 },    // A minor pentatonic: D
        { 0, 9, 6, 65.0f, 64 },    // between E (64) and G (67): E is nearer
        { 0, 7, 7, 66.6f, 67 },    // G blues: G
        { 0, 0, 42, 61.4f, 60 },   // out-of-range scale clamps to Blues (row 7): C..Eb -> C
        { 1, 0, 0, -0.5f, -1 },    // not clamped here
        { 0, 11, 1, 59.6f, 59 },   // B natural minor: B
    };
    for (const auto& c : cases)
        EXPECT_EQ (quantizeNote (c.m, settingsFor (c.mode, c.key, c.scale)), c.expected)
            << "mode " << c.mode << " key " << c.key << " scale " << c.scale << " m " << c.m;
}

TEST (Quantizer, BendValues)
{
    EXPECT_EQ (bendValue (0.0f, 2.0f), 8192);
    EXPECT_EQ (bendValue (1.5f, 2.0f), 14336);
    EXPECT_EQ (bendValue (2.0f, 2.0f), 16383);   // 16384 clamps
    EXPECT_EQ (bendValue (-2.0f, 2.0f), 0);
    EXPECT_EQ (bendValue (0.3f, 2.0f), 9420);
    EXPECT_EQ (bendValue (-0.5f, 2.0f), 6144);
    EXPECT_EQ (bendValue (6.0f, 12.0f), 12288);
    EXPECT_EQ (bendValue (-30.0f, 24.0f), 0);
}

TEST_F (TrackerFixture, StartsAtOnceChangesAfterTwoFramesReleasesAfterThree)
{
    const auto chromatic = settingsFor (1);
    EXPECT_EQ (feed (frameAt (60.0), chromatic), (std::vector<Event> { { On, 60, -1, 8192 } }));
    EXPECT_EQ (tracker.heldNote, 60);

    EXPECT_TRUE (feed (frameAt (61.2), chromatic).empty());
    EXPECT_EQ (feed (frameAt (61.2), chromatic), (std::vector<Event> { { Off, 60, 0, 8192 }, { On, 61, -1, 8192 } }));
    EXPECT_EQ (tracker.heldNote, 61);

    // Two unvoiced frames, then a voiced one: the note stays and the count restarts.
    EXPECT_TRUE (feed (unvoiced(), chromatic).empty());
    EXPECT_TRUE (feed (unvoiced(), chromatic).empty());
    EXPECT_TRUE (feed (frameAt (61.0), chromatic).empty());
    EXPECT_TRUE (feed (unvoiced(), chromatic).empty());
    EXPECT_TRUE (feed (unvoiced(), chromatic).empty());
    EXPECT_EQ (feed (unvoiced(), chromatic), (std::vector<Event> { { Off, 61, 0, 8192 } }));
    EXPECT_EQ (tracker.heldNote, -1);

    // After the release the next voiced frame starts its note at once again.
    EXPECT_EQ (feed (frameAt (64.0), chromatic), (std::vector<Event> { { On, 64, -1, 8192 } }));
}

TEST_F (TrackerFixture, CandidateSurvivesGapsButRestartsOnAnotherNote)
{
    const auto chromatic = settingsFor (1);
    feed (frameAt (60.0), chromatic);
    feed (frameAt (64.0), chromatic);   // candidate 64, count 1
    feed (unvoiced(), chromatic);       // unvoiced, not releasing: no reset
    feed (frameAt (130.0), chromatic);  // out of range: ignored
    EXPECT_EQ (feed (frameAt (64.1), chromatic), (std::vector<Event> { { Off, 60, 0, 8192 }, { On, 64, -1, 8192 } }))
        << "the second frame of 64, across the gap, confirms it";

    // Another note restarts the count: 67, 69, 67 is one frame of 67, not two.
    EXPECT_TRUE (feed (frameAt (67.0), chromatic).empty());
    EXPECT_TRUE (feed (frameAt (69.0), chromatic).empty());
    EXPECT_TRUE (feed (frameAt (67.0), chromatic).empty());
    EXPECT_EQ (tracker.heldNote, 64);

    // A frame back on the held note clears the candidate: 67 needs two new frames.
    EXPECT_TRUE (feed (frameAt (64.3), chromatic).empty());
    EXPECT_TRUE (feed (frameAt (67.0), chromatic).empty());
    EXPECT_EQ (feed (frameAt (67.0), chromatic), (std::vector<Event> { { Off, 64, 0, 8192 }, { On, 67, -1, 8192 } }));

    // A restarted candidate counts its first frame: 72, 74, 74 changes to 74.
    EXPECT_TRUE (feed (frameAt (72.0), chromatic).empty());
    EXPECT_TRUE (feed (frameAt (74.0), chromatic).empty());
    EXPECT_EQ (feed (frameAt (74.0), chromatic), (std::vector<Event> { { Off, 67, 0, 8192 }, { On, 74, -1, 8192 } }));
}

TEST_F (TrackerFixture, NearTheHeldNoteInScaleModeKeepsItAndClearsTheCandidate)
{
    const auto major = settingsFor (0);
    feed (frameAt (60.0), major);
    EXPECT_TRUE (feed (frameAt (62.0), major).empty());
    EXPECT_TRUE (feed (frameAt (60.55), major).empty());
    EXPECT_EQ (tracker.heldNote, 60);

    // The frame near 60 cleared the candidate 62: one more 62 does not change the note, two do.
    EXPECT_TRUE (feed (frameAt (62.0), major).empty());
    EXPECT_EQ (feed (frameAt (62.0), major), (std::vector<Event> { { Off, 60, 0, 8192 }, { On, 62, -1, 8192 } }));

    // So does a frame further off that still snaps to the held note (62.8: D, not E).
    EXPECT_TRUE (feed (frameAt (64.0), major).empty());
    EXPECT_TRUE (feed (frameAt (62.8), major).empty());
    EXPECT_TRUE (feed (frameAt (64.0), major).empty());
    EXPECT_EQ (feed (frameAt (64.0), major), (std::vector<Event> { { Off, 62, 0, 8192 }, { On, 64, -1, 8192 } }));
}

TEST_F (TrackerFixture, OutOfRangeFramesChangeNothing)
{
    const auto chromatic = settingsFor (1);
    feed (frameAt (60.0), chromatic);
    feed (unvoiced(), chromatic);
    for (double m : { 127.3, -0.1 })
    {
        EXPECT_TRUE (feed (frameAt (m), chromatic).empty()) << m;
        EXPECT_EQ (tracker.heldNote, 60);
    }

    // They are voiced frames all the same: the unvoiced frame before them no longer counts
    // towards the release, which takes three new ones.
    EXPECT_TRUE (feed (unvoiced(), chromatic).empty());
    EXPECT_TRUE (feed (unvoiced(), chromatic).empty());
    EXPECT_EQ (feed (unvoiced(), chromatic), (std::vector<Event> { { Off, 60, 0, 8192 } }));
}

TEST_F (TrackerFixture, VoicingThresholdsAreInclusiveAndVelocityFollowsLevel)
{
    auto s = settingsFor (1);
    s.gate = 0.02f;
    std::vector<NoteEvent> events;
    events.reserve (8);

    tracker.step ({ 440.0f, 0.8f, 0.02f, true }, s, events);   // clarity and level exactly at the limits
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].velocity, (int) (std::min (0.02f * 12.0f, 1.0f) * 107.0f + 20.0f));

    struct Case { float level; int velocity; };
    for (const auto& c : { Case { 0.0001f, 20 }, Case { 1.0f / 12.0f, 127 }, Case { 0.5f, 127 }, Case { 0.04f, 71 } })
    {
        MelodyTracker t;
        events.clear();
        auto open = settingsFor (1);
        open.gate = 0.0f;
        t.step ({ 440.0f, 0.9f, c.level, true }, open, events);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].velocity, c.velocity) << c.level;
    }

    events.clear();
    MelodyTracker t;
    t.step ({ 440.0f, 0.799f, 0.5f, true }, s, events);
    t.step ({ 440.0f, 0.9f, 0.0199f, true }, s, events);
    EXPECT_TRUE (events.empty());
}

TEST_F (TrackerFixture, FreeModeBendsWithinRangeAndRetriggersBeyondIt)
{
    const auto free2 = settingsFor (2, 0, 0, 2.0f);
    EXPECT_EQ (feed (frameAt (60.3), free2), (std::vector<Event> { { Bend, 0, 0, 9420 }, { On, 60, -1, 8192 } }));
    EXPECT_EQ (feed (frameAt (61.5), free2), (std::vector<Event> { { Bend, 0, 0, 14336 } }));
    EXPECT_EQ (feed (frameAt (62.0), free2), (std::vector<Event> { { Bend, 0, 0, 16383 } }));
    EXPECT_TRUE (feed (frameAt (62.5), free2).empty());
    EXPECT_EQ (feed (frameAt (62.5), free2),
               (std::vector<Event> { { Off, 60, 0, 8192 }, { Bend, 0, 0, 6144 }, { On, 63, -1, 8192 } }));
}

TEST_F (TrackerFixture, FreeModeBendFramesNeitherCountNorResetTheCandidate)
{
    const auto free2 = settingsFor (2, 0, 0, 2.0f);
    feed (frameAt (60.0), free2);
    feed (frameAt (63.0), free2);   // beyond the range: candidate 63
    EXPECT_EQ (feed (frameAt (61.0), free2), (std::vector<Event> { { Bend, 0, 0, 12288 } }));

    // The bend frame between did not restart 63: its second frame changes the note.
    EXPECT_EQ (feed (frameAt (63.0), free2), (std::vector<Event> { { Off, 60, 0, 8192 }, { Bend, 0, 0, 8192 }, { On, 63, -1, 8192 } }));
}

TEST_F (TrackerFixture, NoteAfterFreeModeRecentresTheWheelFirst)
{
    const auto free2 = settingsFor (2, 0, 0, 2.0f);
    const auto major = settingsFor (0);
    feed (frameAt (60.3), free2);   // wheel at 9420
    feed (unvoiced(), free2);
    feed (unvoiced(), free2);
    feed (unvoiced(), free2);

    // A new note in Scale mode gets a centring bend just before its note-on, once.
    EXPECT_EQ (feed (frameAt (64.0), major), (std::vector<Event> { { Bend, 0, 0, 8192 }, { On, 64, -1, 8192 } }));
    feed (frameAt (67.0), major);
    EXPECT_EQ (feed (frameAt (67.0), major), (std::vector<Event> { { Off, 64, 0, 8192 }, { On, 67, -1, 8192 } }));

    // Also when the change happens while a note is held: off, centre, on.
    MelodyTracker t;
    std::vector<NoteEvent> events;
    events.reserve (8);
    t.step (frameAt (60.0), free2, events);
    t.step (frameAt (61.0), free2, events);   // bent to 12288
    events.clear();
    t.step (frameAt (64.0), settingsFor (1), events);
    t.step (frameAt (64.0), settingsFor (1), events);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].kind, Off);
    EXPECT_EQ (events[1].kind, Bend);
    EXPECT_EQ (events[1].bendValue, 8192);
    EXPECT_EQ (events[2].kind, On);
    EXPECT_EQ (events[2].note, 64);

    // A reset does not forget that the receiver's wheel is bent.
    t.step (frameAt (64.5), free2, events);
    t.reset();
    events.clear();
    t.step (frameAt (50.0), settingsFor (1), events);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].kind, Bend);
}

TEST_F (TrackerFixture, OctaveShiftMovesTheNote)
{
    auto s = settingsFor (1);
    s.octave = -2;
    EXPECT_EQ (feed (frameAt (69.0), s), (std::vector<Event> { { On, 45, -1, 8192 } }));
    MelodyTracker t;
    std::vector<NoteEvent> events;
    events.reserve (8);
    s.octave = 2;
    t.step (frameAt (120.0), s, events);   // 144 is out of range
    EXPECT_TRUE (events.empty());
}
