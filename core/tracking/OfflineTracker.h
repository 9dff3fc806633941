#pragma once

#include "analysis/PitchResult.h"
#include "core/shared/TrackerSettings.h"
#include "core/tracking/NoteModel.h"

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

// The note model (see NoteModel) decoded over a whole pitch track: each piece of the track is
// split and joined seeing everything around it, and each note's pitch is the median of its
// stable part (its first and last frames, where scoops and falls live, are left out). Given a
// whole file it writes each note at the time it was sung.
class OfflineTracker
{
public:
    using Config = NoteModel::Config;

    OfflineTracker() = default;
    explicit OfflineTracker (const Config& c) : model (NoteModel::wholeFileLookAhead, c) {}

    // The notes of a whole pitch track. `analysisWindow` is the length of one analysis window
    // in host samples (1024 times the decimation factor), used to place onsets.
    std::vector<SegmentedNote> segment (const std::vector<PitchFrame>& frames, const TrackerSettings& settings,
                                        int64_t analysisWindow) const;

    const Config& getConfig() const noexcept { return model.config; }

private:
    // Free mode: the heights the bends of the note over frames [first, last] follow (NaN where
    // a frame gives none: unvoiced, an octave slip, the release), from the pitch track in
    // fractional notes and the note's own pitch.
    std::vector<float> bendHeights (const std::vector<float>& pitch, int first, int last, float centre) const;

    NoteModel model { NoteModel::wholeFileLookAhead };
};
