#include "editor/FontHelper.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
// The opaque pixels of `text` drawn in white with `font` on a clear image.
struct Ink
{
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1, pixels = 0;
    int height() const { return bottom - top + 1; }
    int width() const { return right - left + 1; }
};

Ink inkOf (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 240, 80, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawSingleLineText (text, 10, 60);
    }
    Ink ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 127)
            {
                ink.top = std::min (ink.top, y);
                ink.bottom = std::max (ink.bottom, y);
                ink.left = std::min (ink.left, x);
                ink.right = std::max (ink.right, x);
                ++ink.pixels;
            }
    return ink;
}
} // namespace

// Labels drawn with the helper's fonts: as tall as asked (a capital's ink scales with the
// height) and bold when asked (heavier strokes, same height), in the default sans-serif.
TEST (FontHelper, TextIsDrawnAtTheHeightAskedAndBoldWhenAsked)
{
    const auto small = inkOf (hush::makeFont (13.0f), "HH");
    const auto large = inkOf (hush::makeFont (26.0f), "HH");
    const auto bold = inkOf (hush::makeFont (26.0f, true), "HH");

    ASSERT_GT (small.pixels, 0) << "text is drawn";
    // A capital's ink is about two thirds of the font's height (ascent plus descent).
    EXPECT_GT (large.height(), 13) << "a height in pixels, not a smaller unit";
    EXPECT_LE (large.height(), 20) << "a height in pixels, not points";
    EXPECT_NEAR (large.height(), 2 * small.height(), 2) << "twice the height, twice as tall";
    EXPECT_NEAR (large.width(), 2 * small.width(), 3);

    EXPECT_NEAR (bold.height(), large.height(), 1);
    EXPECT_GT (bold.pixels, large.pixels * 5 / 4) << "bold strokes are heavier";
    EXPECT_EQ (hush::makeFont (26.0f, true).getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
}
