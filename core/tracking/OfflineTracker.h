#pragma once

#include "analysis/PitchResult.h"
#include "core/shared/TrackerSettings.h"

#include <cstdint>
#include <vector>

// One sung note: where it starts and ends (host samples), its MIDI note after the pitch
// mode's rules and its velocity; in Free mode the pitch-wheel values that follow it.
struct SegmentedNote
{
    struct Bend
    {
        int64_t position;
        int value;            // 14-bit, 8192 = centre
    };

    int64_t start = 0;
    int64_t end = 0;
    int note = 60;
    int velocity = 100;
    float pitch = 60.0f;      // the stable part's median, in fractional MIDI notes (octave applied)
    std::vector<Bend> bends;  // Free mode only: the first at `start`, then one per change
};

// Turns a pitch track into the notes a singer sang: one note per sung note, whatever the
// scoops, vibrato and drift inside it.
//
// A note model decoded over the pitch track, in the spirit of the note stage of pYIN/Tony
// (Mauch et al., "Computer-aided melody note transcription using the Tony software:
// accuracy and efficiency", TENOR 2015; Mauch & Dixon, "pYIN", ICASSP 2014), but with
// explicit rules instead of an HMM: voiced regions (short dropouts bridged), split where the
// pitch settles at a new height (a change of note), and where the level dips and rises again
// inside a voiced region (a re-articulated note, as in "la-la", not the steady wobble of a
// tremolo); pieces shorter than a
// minimum note length join their neighbour; each note's pitch is the median of its stable
// part (its first and last frames, where scoops and falls live, are left out) and then goes
// through the same Scale / Chromatic / Free rules as the live tracker.
//
// Every decision about frame t looks at most `lookAheadFrames` frames past t, so the same
// rules can run on a stream with a fixed delay; given a whole file it writes each note at
// the time it was sung.
class OfflineTracker
{
public:
    // The rule constants, in analysis frames (256 samples at 44.1 or 48 kHz, about 5.5 ms)
    // and semitones. The values were chosen by measurement on sung and rendered melodies
    // (see docs/accuracy.md).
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
        int lookAheadFrames = 68;         // the furthest any rule looks ahead (a tremolo's next valleys)
        // Free mode: a bend follows the note's own pitch. The voice moves smoothly, so a jump of
        // more than bendJumpSemitones from one frame to the next is the detector's (an octave
        // slip), not the voice's; after the note's stable part, a fall (or rise) further from
        // its pitch than its own wobble there plus releaseMarginSemitones is the release.
        float bendJumpSemitones = 2.0f;
        float releaseMarginSemitones = 0.5f;
    };

    OfflineTracker() = default;
    explicit OfflineTracker (const Config& c) : config (c) {}

    // The notes of a whole pitch track. `analysisWindow` is the length of one analysis window
    // in host samples (1024 times the decimation factor), used to place onsets.
    std::vector<SegmentedNote> segment (const std::vector<PitchFrame>& frames, const TrackerSettings& settings,
                                        int64_t analysisWindow) const;

    const Config& getConfig() const noexcept { return config; }

private:
    // Free mode: the heights the bends of the note over frames [first, last] follow (NaN where
    // a frame gives none: unvoiced, an octave slip, the release), from the pitch track in
    // fractional notes and the note's own pitch.
    std::vector<float> bendHeights (const std::vector<float>& pitch, int first, int last, float centre) const;

    Config config;
};
