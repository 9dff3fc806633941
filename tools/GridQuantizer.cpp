#include "tools/GridQuantizer.h"

#include <cmath>

GridQuantizer::GridQuantizer (double gridStep, double moveStrength)
    : step (gridStep), strength (juce::jlimit (0.0, 1.0, moveStrength))
{
    jassert (step > 0.0);
}

double GridQuantizer::nearestLine (double time) const noexcept
{
    return std::floor (time / step + 0.5) * step;
}

GridQuantizer::Span GridQuantizer::apply (Span note) const noexcept
{
    const double start = nearestLine (note.start);
    const double end = std::max (nearestLine (note.end), start + step);
    return { note.start + (start - note.start) * strength, note.end + (end - note.end) * strength };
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
