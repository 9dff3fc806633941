#pragma once

#include <juce_graphics/juce_graphics.h>

namespace hush
{
// The default sans-serif typeface at a height, built the same way on JUCE 7 and JUCE 8
// (where fonts are made from FontOptions).
inline juce::Font makeFont (float height, bool bold = false)
{
#if JUCE_MAJOR_VERSION >= 8
    juce::Font font { juce::FontOptions (height) };
#else
    juce::Font font (height);
#endif
    return bold ? font.boldened() : font;
}
} // namespace hush
