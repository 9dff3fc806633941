#pragma once

#include "analysis/PitchResult.h"
#include "core/shared/NoteEvent.h"
#include "core/shared/TrackerSettings.h"
#include "core/tracking/NoteModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The note model (see NoteModel) decoded as a stream: one pitch analysis in, the events
// decided for the analysis `lookAheadFrames` earlier out. Every decision about a frame sees
// the 8 frames after it (46 ms at 44.1 kHz), so a note starts only when the voice has
// settled on it, a vibrato or a wobble across a semitone boundary stays one note, and a
// repeated note is re-struck at a level valley.
//
// Timing: the events of a step belong to the frame lookAheadFrames back; a caller that
// places them at the current analysis puts each note-on exactly getLatencySamples() after
// the sample where the note began (onsets lie 0.35 of a window before the frame that first
// heard them, as offline).
//
// Fixed arrays only: step() never allocates (the caller reserves room for four events).
class SteadyTracker
{
public:
    // The note model with the stream's look-ahead; the constants the stream's own bookkeeping
    // needs are named here.
    static constexpr int lookAheadFrames = 8;      // with the onset's offset, 55 ms at 44.1 kHz
    static constexpr NoteModel model { lookAheadFrames };
    static constexpr int historyFrames = 128;      // power of two: a tremolo's valleys 100 frames back
    static constexpr int medianRadius = model.config.medianSpan / 2;     // against octave slips
    static constexpr int referenceFrames = model.config.referenceFrames; // the held note's height: median of its last frames
    static constexpr int minChangeFrames = 10;     // a note holds at least 10 frames (58 ms) before it changes
    static constexpr int minStartFrames = 6;       // a note starts when 6 of its first 8 frames are voiced
    static constexpr int maxPostponedFrames = 12;  // a scoop may delay a start by up to 70 ms
    // Free mode: while the voice ends within the look-ahead, a departure beyond the note's
    // wobble (measured after its first 8 frames) plus the model's release margin is the
    // release's fall, and does not move the bend.
    static constexpr int wobbleSkipFrames = 8;

    // The delay between the sample where a note began and its note-on, for an analysis of
    // `hopSize` and `windowSize` samples at the analysis rate, times the decimation factor.
    static int64_t getLatencySamples (int hopSize, int windowSize, int decimationFactor) noexcept;

    SteadyTracker() { reset(); }

    // Forgets the history and the held note (the caller releases a sounding note itself).
    void reset() noexcept;

    // One analysis frame (valid results only). Appends its events (at most four) to `events`.
    void step (const PitchResult& result, const TrackerSettings& settings, std::vector<NoteEvent>& events) noexcept;

    int getHeldNote() const noexcept { return heldNote; }

    // The pitch wheel value last sent (8192 when centred); a caller that centres the wheel
    // itself says so with setLastBend (8192).
    int getLastBend() const noexcept { return lastBendSent; }
    void setLastBend (int value) noexcept { lastBendSent = value; }

private:
    float pitchAt (int64_t frame) const noexcept { return pitch[(size_t) (frame & (historyFrames - 1))]; }
    float smoothAt (int64_t frame) const noexcept { return smooth[(size_t) (frame & (historyFrames - 1))]; }
    float levelAt (int64_t frame) const noexcept { return level[(size_t) (frame & (historyFrames - 1))]; }
    float median (int count) noexcept;   // of scratch[0 .. count-1]
    void decide (int64_t d, const TrackerSettings& settings, std::vector<NoteEvent>& events) noexcept;
    bool travelling (int64_t d) const noexcept;   // the pitch is still moving one way after frame d
    int noteFor (int64_t d, const TrackerSettings& settings, float& m) noexcept;   // -1: none
    void startNote (int64_t d, const TrackerSettings& settings, std::vector<NoteEvent>& events) noexcept;
    void endNote (std::vector<NoteEvent>& events) noexcept;
    void appendBend (int value, std::vector<NoteEvent>& events) noexcept;
    void forgetValleys() noexcept;

    std::array<float, historyFrames> pitch {};    // fractional note, NaN when unvoiced
    std::array<float, historyFrames> smooth {};   // 5-frame median of the voiced neighbours
    std::array<float, historyFrames> level {};
    std::array<float, referenceFrames + 8> scratch {};
    int64_t frames = 0;        // frames seen since reset
    int heldNote = -1;
    int64_t noteStart = 0;     // frame where the held note began
    float notePitch = 0.0f;    // the held note's fractional height at its start
    bool restrike = false;     // a re-articulated note starts at the next decision
    int postponed = 0;         // frames a start has waited for a scoop to arrive
    int lastBendSent = 8192;
    float bendPitch = 0.0f;    // Free mode: the height the bend last followed
    float noteWobble = 0.0f;   // Free mode: the held note's largest departure from its height
    std::array<int64_t, 16> valleys {};  // the latest level valleys of the sung note (a tremolo's?)
    size_t valleyCount = 0;
};
