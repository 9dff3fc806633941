#pragma once

#include <juce_core/juce_core.h>

#include <vector>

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

    // The notes of one voice (in time order, each ending by the time the next starts) moved so
    // that it stays one voice. At full strength each note's start goes to its nearest line
    // unless the note before it already starts there or later: then a note of the same pitch
    // (`pitches`) merges into that one, and any other moves to the line after it. A note ends
    // at its nearest line at least one step after its start, but no later than the next note
    // starts: so no note is shorter than one step and none overlaps another. Below full
    // strength every start and end moves that part of the way from where it was heard
    // toward where full strength puts it (a merged note from its first start to its last
    // end); at strength 0 nothing moves or merges.
    //
    // Returns one span per note; `into` receives, for each note, the index of the note it now
    // belongs to (its own, or the one it merged into, whose span then covers both).
    std::vector<Span> applyToVoice (const std::vector<Span>& notes, const std::vector<int>& pitches,
                                    std::vector<size_t>& into) const;

    // The grid step in quarter notes from its name: 1/4, 1/8, 1/16, 1/32 or the triplets
    // 1/8t and 1/16t (any case, surrounding spaces ignored). 0 for anything else.
    static double gridInQuarters (const juce::String& name);

    static const char* gridNames() noexcept { return "1/4, 1/8, 1/16, 1/32, 1/8t or 1/16t"; }

private:
    double step;
    double strength;
};
