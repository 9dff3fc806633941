#pragma once

#include <juce_core/juce_core.h>

// Floats saved as text: their IEEE-754 single-precision bytes, little-endian, in JUCE's
// MemoryBlock base-64 form (the byte count, a '.', then the characters).
namespace FloatText
{
inline constexpr int maximumCount = 128;

juce::String encode (const float* values, int count);

// Reads text that JUCE's MemoryBlock::fromBase64Encoding would decode to exactly 4 * count
// bytes, without allocating; false (values untouched) for anything else.
bool decode (const juce::String& text, float* values, int count) noexcept;
} // namespace FloatText
