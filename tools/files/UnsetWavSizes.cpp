/*
 * find() walks the chunk headers up to the data chunk and notes where unset sizes lie; read() then
 * replaces just those bytes in the caller's buffer, leaving the source as it is. find() moves the
 * stream's position and does not put it back.
 */
#include "tools/files/UnsetWavSizes.h"

#include <algorithm>
#include <cstring>

namespace
{
// Whether the bytes at the stream's position start a chunk: four printable characters, then
// a size that fits in the `left` bytes there are.
bool startsChunk (juce::InputStream& in, juce::int64 left)
{
    if (left < 8)
        return false;
    char id[4] = {};
    if (in.read (id, 4) != 4)
        return false;
    for (char c : id)
        if (c < 0x20 || c > 0x7e)
            return false;
    // Widened to 64 bits before the 8 header bytes are added, so a huge size cannot wrap.
    return (juce::int64) (juce::uint32) in.readInt() + 8 <= left;
}
} // namespace

UnsetWavSizes::Found UnsetWavSizes::find (juce::InputStream& in)
{
    Found found;
    const auto total = in.getTotalLength();
    char id[4] = {};
    if (total < 12 || ! in.setPosition (0) || in.read (id, 4) != 4 || std::memcmp (id, "RIFF", 4) != 0)
        return found;
    const auto riffSize = (juce::uint32) in.readInt();
    if (in.read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
        return found;
    // The chunks, found by their own sizes whatever the RIFF size says.
    for (juce::int64 at = 12; at + 8 <= total;)
    {
        if (! in.setPosition (at) || in.read (id, 4) != 4)
            return found;
        const auto size = (juce::uint32) in.readInt();
        if (std::memcmp (id, "data", 4) == 0)
        {
            // With the data chunk at 36, a RIFF size of 0 ends at 8, short of it, and counts as
            // unset.
            if (riffSize != 0xffffffffu && (juce::int64) riffSize + 8 <= at)
            {
                found.riffSizeAt = 4;
                found.riffSize = (juce::uint32) std::min<juce::int64> (total - 8, 0xfffffffeu);
            }
            const auto audioStart = at + 8;
            // The stream already stands at audioStart, where startsChunk() has to begin.
            if (size == 0 && audioStart < total && ! startsChunk (in, total - audioStart))
                found.dataSizeAt = at + 4;
            return found;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 14.
        at += 8 + (juce::int64) size + (size & 1);
    }
    return found;
}

UnsetWavSizes::UnsetWavSizes (std::unique_ptr<juce::InputStream> sourceToUse, const Found& foundToUse)
    : source (std::move (sourceToUse)), found (foundToUse)
{
}

int UnsetWavSizes::read (void* destBuffer, int maxBytesToRead)
{
    const auto start = source->getPosition();
    const int got = source->read (destBuffer, maxBytesToRead);
    auto patch = [&] (juce::int64 at, juce::uint32 value)
    {
        if (at < 0)
            return;
        // A read may cover part of the field: with the field at 4 and a read from 6, only its last
        // two bytes are patched.
        for (int i = 0; i < 4; ++i)
            if (const auto offset = at + i - start; offset >= 0 && offset < got)
                static_cast<char*> (destBuffer)[offset] = (char) ((value >> (8 * i)) & 0xff);   // little-endian
    };
    patch (found.riffSizeAt, found.riffSize);
    patch (found.dataSizeAt, 0xffffffffu);
    return got;
}
