// The Steady tracker: the same notes as the offline one on the same pitch tracks,
// each note-on exactly its latency after the note began.
#include "core/tracking/SteadyTracker.h"
#include "PitchTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pitchtrack;

namespace
{
struct Played
{
    int note;
    int64_t on;
    int64_t off = -1;
};

// Runs the track through the tracker; every event is placed at the frame that produced it.
std::vector<Played> play (const Track& track, const TrackerSettings& settings, std::vector<NoteEvent>* bends = nullptr)
{
    SteadyTracker segmenter;
    std::vector<NoteEvent> events;
    events.reserve (64);
    std::vector<Played> played;
    for (const auto& f : track.frames)
    {
        events.clear();
        segmenter.step ({ f.frequency, f.clarity, f.level, true }, settings, events);
        for (const auto& e : events)
        {
            if (e.kind == NoteEvent::NoteOn)
                played.push_back ({ e.note, f.position });
            else if (e.kind == NoteEvent::NoteOff)
            {
                EXPECT_FALSE (played.empty());
                if (! played.empty())
                {
                    EXPECT_EQ (played.back().note, e.note);
                    EXPECT_EQ (played.back().off, -1);
                    played.back().off = f.position;
                }
            }
            else if (bends != nullptr)
                bends->push_back (e);
        }
    }
    return played;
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

// On the offline tracker's fixtures the real-time one writes the same notes, each note-on
// its latency after the offline onset. Where the decision needs more than the look-ahead (a
// scoop or a glide longer than 46 ms) the note comes that much later, and a vibrato that
// starts with the note may be heard a semitone off its centre (Free mode bends it right).
TEST (SteadyTracker, WritesTheOfflineNotesLate)
{
    struct Case
    {
        const char* name;
        Track track;
        int lateFrames;       // how much later than offline + latency a note-on may come
        bool pitchMayDiffer;
    };
    const Case cases[] = {
        { "scoop of 80 ms", Track().rest (0.2).add (0.08, [] (double t) { return (float) (57.0 + 3.0 * t); }).add (0.5, steady (60.0f)).rest (0.2), 10, false },
        { "vibrato from the first frame", Track().rest (0.2).add (1.0, [] (double t) { return (float) (60.3 + 0.5 * std::sin (6.2832 * 5.5 * t)); }).rest (0.2), 13, true },
        { "dropout", Track().rest (0.2).add (0.3, steady (64.0f)).add (2.0 * hop / rate, [] (double) { return NAN; }).add (0.3, steady (64.0f)).rest (0.2), 1, false },
        { "octave slip", Track().rest (0.2).add (0.25, steady (55.0f)).add (hop / rate, steady (67.0f)).add (0.25, steady (55.0f)).rest (0.2), 1, false },
        { "blip", Track().rest (0.2).add (0.3, steady (60.0f)).add (0.01, steady (64.0f)).add (0.3, steady (60.0f)).rest (0.2), 1, false },
        { "legato steps", Track().rest (0.2).add (0.3, steady (60.0f)).add (0.3, steady (62.0f)).add (0.3, steady (64.0f)).rest (0.2), 1, false },
        { "glide of 40 ms", Track().rest (0.2).add (0.3, steady (60.0f)).add (0.04, [] (double t) { return (float) (60.0 + 5.0 * t); }).add (0.3, steady (65.0f)).rest (0.2), 8, false },
        { "consonant", Track().rest (0.2).add (0.3, steady (62.0f)).add (0.04, steady (62.0f), [] (double t) { return (float) (0.1 - 0.08 * std::sin (3.1416 * t)); })
                           .add (0.3, steady (62.0f)).rest (0.2), 1, false },
        { "breath", Track().rest (0.2).add (0.3, steady (62.0f)).rest (0.05).add (0.3, steady (62.0f)).rest (0.2), 1, false },
    };
    const auto latency = SteadyTracker::getLatencySamples (hop, (int) window, 1);
    for (const auto& c : cases)
    {
        const auto offline = OfflineTracker().segment (c.track.frames, chromatic(), window);
        const auto steadyNotes = play (c.track, chromatic());
        ASSERT_EQ (steadyNotes.size(), offline.size()) << c.name;
        for (size_t i = 0; i < offline.size(); ++i)
        {
            if (c.pitchMayDiffer)
                EXPECT_LE (std::abs (steadyNotes[i].note - offline[i].note), 1) << c.name;
            else
                EXPECT_EQ (steadyNotes[i].note, offline[i].note) << c.name << ", note " << i;
            const auto expected = offline[i].start + latency;
            EXPECT_GE (steadyNotes[i].on, expected - 2 * hop) << c.name << ", note " << i;
            EXPECT_LE (steadyNotes[i].on, expected + c.lateFrames * hop) << c.name << ", note " << i;
            EXPECT_GT (steadyNotes[i].off, steadyNotes[i].on) << c.name << ": every note is released";
        }
    }
}

TEST (SteadyTracker, NoBlipsAndNoNoteBelowTheGate)
{
    EXPECT_TRUE (play (Track().rest (0.2).add (0.02, steady (60.0f)).rest (0.2), chromatic()).empty());
    EXPECT_TRUE (play (Track().rest (0.2).add (0.5, steady (60.0f), 0.005f).rest (0.2), chromatic()).empty());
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
