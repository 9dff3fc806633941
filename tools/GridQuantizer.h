#pragma once

#include <juce_core/juce_core.h>

// Moves note starts and ends toward a rhythmic grid, as a sequencer's quantize does.
//
// The grid starts at time 0 and has a line every `step` (in any time unit; the converter uses
// seconds). A note's start aims at its nearest grid line and its end at the nearest grid line
// at least one step after that; `strength` (0..1) says how far they move: 1 all the way (no
// note is then shorter than one step), 0.5 halfway, 0 not at all. A time exactly halfway
// between two lines aims at the later one.
class GridQuantizer
{
public:
    struct Span
    {
        double start;
        double end;
    };

    GridQuantizer (double step, double strength);

    double getStep() const noexcept { return step; }

    // The nearest grid line to `time`.
    double nearestLine (double time) const noexcept;

    Span apply (Span note) const noexcept;

    // The grid step in quarter notes from its name: 1/4, 1/8, 1/16, 1/32 or the triplets
    // 1/8t and 1/16t (any case, surrounding spaces ignored). 0 for anything else.
    static double gridInQuarters (const juce::String& name);

    static const char* gridNames() noexcept { return "1/4, 1/8, 1/16, 1/32, 1/8t or 1/16t"; }

private:
    double step;
    double strength;
};
