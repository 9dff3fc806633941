/*
 * encode() and decode() convert between floats and text through a fixed stack buffer of four bytes
 * per float. decode() checks the byte count first, then packs six bits per character into the
 * buffer with setBitRange(), and rebuilds the floats only at the end, so a rejected text changes
 * nothing.
 */
#include "analysis/FloatText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
// JUCE's base-64 alphabet, indexed by (character - 43).
constexpr char base64Decoding[] = {
    63, 0,  0,  0,  0,  53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 0,  0,  0,  0,  0,  0,  0,  1,  2,  3,  4,  5,
    6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 0,  0,  0,  0,  0,  0,
    27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,
};

// Writes numBits of value at bit position start, least significant bit first, ignoring
// bits past the end (as MemoryBlock::setBitRange does).
void setBitRange (uint8_t* data, size_t size, size_t start, size_t numBits, uint32_t value) noexcept
{
    size_t byte = start >> 3;
    size_t offset = start & 7;
    // The mask has zeros where the value goes: 0xffffffc0 for 6 bits. numBits must be 1 to 32, and
    // value must have no higher bits set, because it is not masked.
    uint32_t mask = ~((0xffffffffu << (32 - numBits)) >> (32 - numBits));
    while (numBits > 0 && byte < size)
    {
        // A field may straddle two bytes: 6 bits at position 6 put two in bits 6 and 7 of byte 0
        // and four in bits 0 to 3 of byte 1.
        const size_t bitsThisTime = std::min (numBits, 8 - offset);
        const uint32_t tempMask = (mask << offset) | ~((0xffffffffu >> offset) << offset);
        const uint32_t tempBits = value << offset;
        data[byte] = (uint8_t) (((uint32_t) data[byte] & tempMask) | tempBits);
        ++byte;
        numBits -= bitsThisTime;
        value >>= bitsThisTime;
        mask >>= bitsThisTime;
        offset = 0;
    }
}
} // namespace

namespace FloatText
{
juce::String encode (const float* values, int count)
{
    jassert (count > 0 && count <= maximumCount);
    count = std::clamp (count, 0, maximumCount);
    uint8_t bytes[4 * maximumCount];
    for (int i = 0; i < count; ++i)
    {
        uint32_t bits;
        // Copying the bit pattern keeps the value exact, and shifting makes the order independent
        // of the host: 1.0f is 0x3f800000, stored as 00 00 80 3f.
        std::memcpy (&bits, &values[i], 4);
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = (uint8_t) (bits >> (8 * b));   // little-endian
    }
    return juce::MemoryBlock (bytes, (size_t) (4 * count)).toBase64Encoding();
}

bool decode (const juce::String& text, float* values, int count) noexcept
{
    // The byte count before the '.', read the way String::getIntValue reads it.
    auto p = text.getCharPointer();
    auto dot = p;
    while (! dot.isEmpty() && *dot != '.')
        ++dot;
    if (dot.isEmpty())
        return false;

    auto s = p.findEndOfWhitespace();
    const bool negative = *s == '-';
    if (negative)
        ++s;
    uint32_t byteCount = 0;
    for (; s != dot; ++s)
    {
        const auto c = *s;
        if (c < '0' || c > '9')
            break;
        byteCount = byteCount * 10u + (uint32_t) (c - '0');
    }
    if (negative)
        byteCount = 0u - byteCount;
    // Eighteen floats need a count of 72. The limit on count also keeps the writes below inside
    // bytes.
    if (count <= 0 || count > maximumCount || byteCount != (uint32_t) (4 * count))
        return false;

    // Bytes the text does not reach stay zero.
    uint8_t bytes[4 * maximumCount] = {};
    const size_t size = (size_t) (4 * count);
    size_t position = 0;
    for (auto c = dot + 1; ! c.isEmpty(); ++c)
    {
        // Characters outside the table's range are skipped without advancing position.
        const int index = (int) *c - 43;
        if (index >= 0 && index < (int) sizeof (base64Decoding))
        {
            setBitRange (bytes, size, position, 6, (uint32_t) base64Decoding[index]);
            position += 6;
        }
    }

    for (int i = 0; i < count; ++i)
    {
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b)
            bits |= (uint32_t) bytes[i * 4 + b] << (8 * b);
        std::memcpy (&values[i], &bits, 4);
    }
    return true;
}
} // namespace FloatText
