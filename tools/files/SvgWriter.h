#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// A small writer of SVG pictures: filled rectangles, groups of one-pixel-wide bars drawn as one
// path, and single lines of text, in pixel coordinates, colours with their alpha.
class SvgWriter
{
public:
    SvgWriter (int width, int height, juce::Colour background);

    void fill (juce::Rectangle<float> area, juce::Colour colour);
    void fillAll (const std::vector<juce::Rectangle<float>>& areas, juce::Colour colour);

    // Text of the given font height (top of ascent to bottom of descent, as juce::Font counts
    // it) placed in `area` the way juce::Graphics::drawText places it.
    void text (const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
               const juce::Font& font, juce::Colour colour);

    juce::String toString() const;

    static juce::String escape (const juce::String& text);

private:
    int width, height;
    juce::String body;
};
