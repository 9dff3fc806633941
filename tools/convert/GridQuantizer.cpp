/*
 * Snaps note times to evenly spaced grid lines, one note alone or a whole voice. For a voice, a
 * first pass in time order settles the merges and full-strength targets, and a second blends each
 * heard span toward its target by the strength.
 */
#include "tools/convert/GridQuantizer.h"

#include <algorithm>
#include <cmath>

GridQuantizer::GridQuantizer (double gridStep, double moveStrength)
    : step (gridStep), strength (juce::jlimit (0.0, 1.0, moveStrength))
{
    jassert (step > 0.0);
}

double GridQuantizer::nearestLine (double time) const noexcept
{
    // Adding 0.5 before floor sends halfway times later, below zero too: with step 0.5, time 0.75
    // gives floor (2.0) * 0.5 = 1.0.
    return std::floor (time / step + 0.5) * step;
}

GridQuantizer::Span GridQuantizer::apply (Span note) const noexcept
{
    const double start = nearestLine (note.start);
    const double end = std::max (nearestLine (note.end), start + step);
    return { note.start + (start - note.start) * strength, note.end + (end - note.end) * strength };
}

std::vector<GridQuantizer::Span> GridQuantizer::applyToVoice (const std::vector<Span>& notes, const std::vector<int>& pitches,
                                                              std::vector<size_t>& into) const
{
    jassert (pitches.size() == notes.size());
    into.resize (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        into[i] = i;
    if (strength <= 0.0)
        return notes;

    // Where full strength puts each kept note, and the heard span of its merged group.
    std::vector<Span> target (notes.size()), heard (notes);
    size_t previous = notes.size();   // the last note kept
    for (size_t i = 0; i < notes.size(); ++i)
    {
        double start = nearestLine (notes[i].start);
        // The tiny tolerance makes starts that differ only by rounding error count as the same
        // line.
        if (previous < notes.size() && start <= target[previous].start + step * 1.0e-9)
        {
            if (pitches[i] == pitches[previous])
            {
                // The note before is always a kept one, so a run of merges points straight at its
                // first note, without chains.
                into[i] = previous;
                target[previous].end = std::max (target[previous].end,
                                                 std::max (nearestLine (notes[i].end), nearestLine (target[previous].start + step)));
                heard[previous].end = std::max (heard[previous].end, notes[i].end);
                continue;
            }
            // With step 0.5, starts 0.9 and 1.1 both aim at 1.0, so the second moves to 1.5.
            // Snapping the sum again keeps rounding errors from building up.
            start = nearestLine (target[previous].start + step);
        }
        // This start is at least a step after the previous one, so the cut still leaves that note
        // a full step.
        if (previous < notes.size())
            target[previous].end = std::min (target[previous].end, start);
        target[i] = { start, std::max (nearestLine (notes[i].end), nearestLine (start + step)) };
        previous = i;
    }

    std::vector<Span> placed (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& from = heard[into[i]];
        const auto& to = target[into[i]];
        // Taking the target directly avoids the rounding error of the blend.
        if (strength >= 1.0)
            placed[i] = to;
        else
            placed[i] = { from.start + (to.start - from.start) * strength, from.end + (to.end - from.end) * strength };
    }
    return placed;
}

double GridQuantizer::gridInQuarters (const juce::String& name)
{
    const auto grid = name.trim().toLowerCase();
    struct Grid { const char* name; double quarters; };
    for (const auto& g : { Grid { "1/4", 1.0 }, Grid { "1/8", 0.5 }, Grid { "1/16", 0.25 }, Grid { "1/32", 0.125 },
                           Grid { "1/8t", 1.0 / 3.0 }, Grid { "1/16t", 1.0 / 6.0 } })
        if (grid == g.name)
            return g.quarters;
    return 0.0;
}
