#include "editor/LaidOutText.h"

namespace hush
{
void LaidOutText::layOut (const juce::Font& newFont, const juce::String& newText, juce::Rectangle<float> newArea,
                          juce::Justification newJustification)
{
    if (laidOut && newFont == font && newText == text && newArea == area && newJustification == justification)
        return;
    font = newFont;
    text = newText;
    area = newArea;
    justification = newJustification;
    laidOut = true;

    // As drawText does it.
    glyphs.clear();
    glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), true);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification);

    // A glyph's box is its advance; its ink (bold strokes, anti-aliased edges) can reach a little
    // past it on every side.
    reach.clear();
    ink = {};
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        const auto box = glyph.getBounds().expanded (font.getHeight() * 0.25f + 2.0f).getSmallestIntegerContainer();
        reach.push_back (box);
        ink = ink.isEmpty() ? box : ink.getUnion (box);
    }
}

void LaidOutText::draw (juce::Graphics& g)
{
    // As GlyphArrangement::draw does it, less the glyphs out of the clip.
    const auto clip = g.getClipBounds();
    if (! clip.intersects (ink))
        return;
    juce::Graphics::ScopedSaveState saved (g);   // a glyph sets its font
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (clip.intersects (reach[(size_t) i]))
            glyphs.getGlyph (i).draw (g, {});
}
} // namespace hush
