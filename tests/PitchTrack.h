#pragma once

// Small synthetic pitch tracks for the note models' tests: piece by piece, the fractional
// note (NaN: unvoiced) and the level of every 256-sample analysis frame at 44.1 kHz.
#include "core/shared/NoteEvent.h"
#include "core/tracking/OfflineTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace pitchtrack
{
inline constexpr int hop = 256;
inline constexpr int64_t window = 1024;
inline constexpr double rate = 44100.0;

inline int framesFor (double seconds) { return (int) std::lround (seconds * rate / hop); }

struct Track
{
    std::vector<PitchFrame> frames;

    Track& add (double seconds, const std::function<float (double t)>& note, float level = 0.1f)
    {
        return add (seconds, note, [level] (double) { return level; });
    }

    Track& add (double seconds, const std::function<float (double t)>& note, const std::function<float (double t)>& level)
    {
        const int count = framesFor (seconds);
        for (int i = 0; i < count; ++i)
        {
            const double t = (double) i / count;
            const float m = note (t);
            PitchFrame f;
            f.position = window + (int64_t) frames.size() * hop;
            f.level = level (t);
            if (m == m)
            {
                f.frequency = 440.0f * std::pow (2.0f, (m - 69.0f) / 12.0f);
                f.clarity = 0.95f;
            }
            frames.push_back (f);
        }
        return *this;
    }

    Track& rest (double seconds) { return add (seconds, [] (double) { return NAN; }, 0.0f); }
};

inline auto steady (float m) { return [m] (double) { return m; }; }

// Free-mode bend fixtures: a note sung at 60.2 with a vibrato of +-0.3 semitones, spoilt by
// what is not the voice: the detector's octave (or twelfth) slips for a few frames, at the
// start, inside or at the very end of the note, and the release's fall as the voice fades.
// `fallSeconds` is the fall after a slip (a model that looks ahead a short way sees a shorter
// one); the slip at the start is left out with `withStartSlip` false.
inline float sungWithVibrato (double t) { return (float) (60.2 + 0.3 * std::sin (6.2832 * 2.75 * t)); }

struct BendCase
{
    const char* name;
    Track track;
};

inline std::vector<BendCase> bendSpoilingCases (bool withStartSlip, double fallSeconds)
{
    const auto sung = [] (double t) { return sungWithVibrato (t); };
    const auto slip = [] (float by) { return [by] (double) { return 60.2f + by; }; };
    const auto fall = [] (double t) { return (float) (60.2 - 4.0 * t * t); };
    const auto fading = [] (double t) { return (float) (0.1 * (1.0 - 0.85 * t)); };
    std::vector<BendCase> cases {
        { "an octave down for 4 frames inside",
          Track().rest (0.1).add (0.25, sung).add (4 * hop / rate, slip (-12.0f)).add (0.25, sung).rest (0.1) },
        { "an octave down in the last 3 frames", Track().rest (0.1).add (0.5, sung).add (3 * hop / rate, slip (-12.0f)).rest (0.1) },
        { "a fall of 4 semitones in the last 60 ms as the voice fades",
          Track().rest (0.1).add (0.5, sung).add (0.06, fall, fading).rest (0.1) },
        { "a twelfth up for 2 frames, then the fall",
          Track().rest (0.1).add (0.3, sung).add (2 * hop / rate, slip (19.0f)).add (0.3, sung).add (fallSeconds, fall, fading).rest (0.1) },
    };
    if (withStartSlip)
        cases.push_back ({ "an octave up for 3 frames at the start",
                           Track().rest (0.1).add (3 * hop / rate, slip (12.0f)).add (0.5, sung).rest (0.1) });
    return cases;
}

// The lowest and highest pitch the bends of a note at 60 reach, in fractional notes.
struct BendReach
{
    float low = 99.0f, high = -99.0f;

    void add (int bendValue, float bendRange)
    {
        const float heard = 60.0f + (float) (bendValue - 8192) / 8192.0f * bendRange;
        low = std::min (low, heard);
        high = std::max (high, heard);
    }

    // No further than a semitone beyond the voice's own wobble, and the vibrato followed.
    bool followsTheVoice() const { return low > 60.2f - 0.3f - 1.0f && high < 60.2f + 0.3f + 1.0f && high - low > 0.4f; }
};

// A note a real-time tracker played: its note-on and note-off at the frame that wrote them.
struct Played
{
    int note;
    int64_t on;
    int64_t off = -1;
};

// Runs the track through a real-time tracker (Live's MelodyTracker or SteadyTracker); every
// event is placed at the frame that produced it. Bends go to `bends` when given.
template <typename Tracker>
std::vector<Played> play (const Track& track, const TrackerSettings& settings, std::vector<NoteEvent>* bends = nullptr)
{
    Tracker tracker;
    std::vector<NoteEvent> events;
    events.reserve (64);
    std::vector<Played> played;
    for (const auto& f : track.frames)
    {
        events.clear();
        tracker.step ({ f.frequency, f.clarity, f.level, true }, settings, events);
        for (const auto& e : events)
        {
            if (e.kind == NoteEvent::NoteOn)
            {
                EXPECT_TRUE (played.empty() || played.back().off >= 0) << "a note-on while a note sounds";
                played.push_back ({ e.note, f.position });
            }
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

} // namespace pitchtrack
