#include "editor/FontHelper.h"

#include <gtest/gtest.h>

TEST (FontHelper, BuildsTheDefaultTypefaceAtAHeight)
{
    const auto plain = hush::makeFont (13.0f);
    EXPECT_FLOAT_EQ (plain.getHeight(), 13.0f);
    EXPECT_FALSE (plain.isBold());

    const auto bold = hush::makeFont (26.0f, true);
    EXPECT_FLOAT_EQ (bold.getHeight(), 26.0f);
    EXPECT_TRUE (bold.isBold());
    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
}
