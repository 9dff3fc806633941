#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// The note model: how a pitch track becomes the notes a singer sang, whatever the scoops,
// vibrato and drift inside them. One set of rules and constants, decoded two ways: over a
// whole file (OfflineTracker) and as a stream with a fixed delay (SteadyTracker). What the
// two decoders differ in is the look-ahead, the number of frames past a frame that a rule
// about it may see; every rule below takes its reach from it, so the stream applies the same
// test as the file, over what it can see.
//
// In the spirit of the note stage of pYIN/Tony (Mauch et al., "Computer-aided melody note
// transcription using the Tony software: accuracy and efficiency", TENOR 2015; Mauch & Dixon,
// "pYIN", ICASSP 2014), with explicit rules in place of its HMM: voiced regions (short
// dropouts bridged), split where the pitch settles at a new height (a change of note) and
// where the level dips and rises again inside a voiced region (a re-articulated note, as in
// "la-la", not the steady wobble of a tremolo); a note's pitch is the median of its stable
// part, which then goes through the Scale / Chromatic / Free rules.
//
// The rules read the track through callables: `float track (int64_t frame)` gives a frame's
// smoothed pitch in fractional notes (NaN when unvoiced) or its level.
class NoteModel
{
public:
    // The rule constants, in analysis frames (256 samples at 44.1 or 48 kHz, about 5.5 ms)
    // and semitones, chosen by measurement on sung and rendered melodies (docs/note-model.md).
    struct Config
    {
        int maxBridgedGap = 3;            // unvoiced frames a note survives (a consonant, a dropout)
        int medianSpan = 5;               // median filter over the pitch track: removes single octave slips
        float changeSemitones = 0.7f;     // a new note is this far from the current one ...
        int changeFrames = 8;             // ... for this many frames in a row (45 ms) ...
        float settledSemitones = 0.8f;    // ... and those frames agree within this range
        int onsetSearchFrames = 16;       // a level rise up to 16 frames (90 ms) before the pitch turns ...
        float onsetRiseRatio = 1.25f;     // ... by this factor within two frames is the new note's attack
        int referenceFrames = 12;         // the current note's height: median of its last 12 frames (70 ms)
        float dipRatio = 0.5f;            // a level valley below half of the peaks on either side ...
        int dipReach = 14;                // ... within 14 frames (78 ms) re-articulates the note,
        int minFramesBeforeDip = 32;      // ... when the note before it has lasted 32 frames (180 ms)
        int tremoloMinFrames = 12;        // ... unless two more valleys as deep lie 70 to 300 ms away:
        int tremoloMaxFrames = 54;        //     a tremolo (3-14 Hz) wobbles the level at a steady rate
        int minNoteFrames = 21;           // 120 ms: shorter pieces are scoops, consonants or blips
        float onsetWindowFraction = 0.35f; // a note starts this far back into its first window
        // Free mode: a bend follows the note's own pitch. The voice moves smoothly, so a jump of
        // more than bendJumpSemitones from one frame to the next is the detector's (an octave
        // slip), not the voice's; after the note's stable part, a fall (or rise) further from
        // its pitch than its own wobble there plus releaseMarginSemitones is the release.
        float bendJumpSemitones = 2.0f;
        float releaseMarginSemitones = 0.5f;
    };

    // Offline, the furthest any rule looks ahead: a tremolo's next valleys.
    static constexpr int wholeFileLookAhead = 68;

    constexpr explicit NoteModel (int lookAheadFrames) noexcept : config(), lookAhead (lookAheadFrames) {}
    constexpr NoteModel (int lookAheadFrames, const Config& c) noexcept : config (c), lookAhead (lookAheadFrames) {}

    Config config;
    int lookAhead;         // frames past the decided one that a rule may see

    // How far past a frame a rule that would like to see `reach` frames looks.
    constexpr int ahead (int reach) const noexcept { return std::min (reach, lookAhead); }

    // A change of note: the smoothed frames [first, first + changeFrames) have settled (at
    // most one missing, all within settledSemitones) and all lie more than changeSemitones
    // above (+1) or below (-1) `reference`, the current note's height. 0 when they do not.
    template <typename Track>
    int changeOfNote (const Track& smooth, int64_t first, float reference) const noexcept
    {
        float low = 1.0e9f, high = -1.0e9f;
        int counted = 0, above = 0, below = 0;
        for (int64_t u = first; u < first + config.changeFrames; ++u)
        {
            const float v = smooth (u);
            if (v != v)
                continue;
            ++counted;
            low = std::min (low, v);
            high = std::max (high, v);
            above += v - reference > config.changeSemitones ? 1 : 0;
            below += reference - v > config.changeSemitones ? 1 : 0;
        }
        if (counted < config.changeFrames - 1 || high - low > config.settledSemitones)
            return 0;
        return above == counted ? 1 : below == counted ? -1 : 0;
    }

    // A re-articulation: the level at t is a local minimum, well below the peaks on both sides
    // (from the note's start `from`, dipReach back, and as far ahead as the look-ahead lets the
    // rule see, never past `last`), and nothing deeper follows within half that reach.
    template <typename Level>
    bool isValley (const Level& level, int64_t t, int64_t from,
                   int64_t last = std::numeric_limits<int64_t>::max()) const noexcept
    {
        const float valley = level (t);
        if (valley > level (t - 1) || valley > level (t + 1))
            return false;
        const int reach = ahead (config.dipReach);
        float left = 0.0f, right = 0.0f, deeper = valley;
        for (int64_t u = std::max (from, t - config.dipReach); u < t; ++u)
            left = std::max (left, level (u));
        for (int64_t u = t + 1; u <= std::min (last, t + reach); ++u)
        {
            right = std::max (right, level (u));
            if (u <= t + reach / 2)
                deeper = std::min (deeper, level (u));
        }
        return deeper >= valley && valley < config.dipRatio * std::min (left, right);
    }

    // A tremolo's valley, not a new attack: at least two more valleys (of `valleys`, frames
    // that passed isValley), within 6 dB as deep, lie a tremolo period or more away. The rule
    // weighs the valleys within tremoloMaxFrames on either side of t; a look-ahead too short
    // to see that far ahead looks as much further back instead (a stream recognises a tremolo
    // by the valleys it has heard).
    template <typename Level, typename Frames>
    bool inTremolo (const Level& level, int64_t t, const Frames& valleys) const noexcept
    {
        const int64_t after = ahead (config.tremoloMaxFrames);
        const int64_t before = 2 * (int64_t) config.tremoloMaxFrames - after;
        const float depth = level (t);
        int alike = 0;
        for (const auto v : valleys)
        {
            if (v > t + after || v < t - before || (v > t ? v - t : t - v) < config.tremoloMinFrames)
                continue;
            const float other = level (v);
            alike += other <= 2.0f * depth && depth <= 2.0f * other ? 1 : 0;
        }
        return alike >= 2;
    }

    // A note starts this many host samples before the end of the first window that heard it.
    int64_t onsetOffset (int64_t analysisWindow) const noexcept;
};
