#pragma once

#include "editor/Painting.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace hush
{
// The night sky as the window draws it about 30 times a second: the same pixels as
// paintNightSky, but the gradient under everything (a gradient computed for every pixel of
// the window) is copied from a picture made once for each size and pixel scale, and only the
// stars, moon, clouds and hill that reach into the area being painted are drawn. It also tells
// where the sky of one moment differs from another's, so only those areas need painting again.
class SkyLayers
{
public:
    // Paints the sky of `area` at `time` wherever `g` may draw.
    void paint (juce::Graphics& g, juce::Rectangle<int> area, double time);

    // An area where the sky changed. Unless `key` is 0, the sky's pixels there are fixed by it
    // (a lone star's colour): another area with the same key has them again.
    struct Change
    {
        juce::Rectangle<int> area;
        juce::uint64 key = 0;
    };

    // Adds the areas where the sky at `to` differs from the sky at `from`: each star whose
    // twinkle changed (but those the hill hides), and each cloud where it was and where it is.
    void addChanges (std::vector<Change>& changed, juce::Rectangle<int> area, double from, double to);

private:
    void placeFor (juce::Rectangle<int> area);

    // Where the pieces lie in `placedArea`.
    juce::Rectangle<int> placedArea { 0, 0, -1, -1 };
    std::array<juce::Rectangle<int>, numStars> stars;
    std::array<bool, numStars> behindHill {}, alone {};
    juce::Rectangle<int> moon, hill;

    juce::Image gradient;   // the sky's gradient alone, at the screen's pixel scale
    juce::Rectangle<int> gradientArea;
    float gradientScale = 0.0f;
};
} // namespace hush
