#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace hush
{
// A line of text laid out as Graphics::drawText lays it out (curtailed with an ellipsis,
// justified in its area), kept, and drawn glyph by glyph: only the glyphs that reach into the
// area being painted are drawn, with the very pixels drawText gives them. A repaint of a few
// pixels near a long text then draws a letter or two instead of the whole line.
class LaidOutText
{
public:
    // Lays the text out again only when something changed.
    void layOut (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                 juce::Justification justification);

    // Draws it in the Graphics' current colour.
    void draw (juce::Graphics& g);

    // The whole pixels its letters can touch.
    juce::Rectangle<int> inkBounds() const { return ink; }

private:
    juce::Font font;
    juce::String text;
    juce::Rectangle<float> area;
    juce::Justification justification { 0 };
    bool laidOut = false;

    juce::GlyphArrangement glyphs;
    std::vector<juce::Rectangle<int>> reach;   // of each glyph
    juce::Rectangle<int> ink;
};
} // namespace hush
