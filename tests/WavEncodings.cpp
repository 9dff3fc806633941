/*
 * Turns float channels into a complete WAV file in memory, in one of five encodings. Except for
 * 64-bit float, samples first become 16-bit integers, then go either through a stateless G.711
 * function, one byte each, or into ADPCM blocks, where a 4-bit code holds the distance from a
 * prediction. The ADPCM paths update their prediction from the decoded value, not the true one, so
 * they stay in step with a reader. Sample data is built first, because the header fields and chunk
 * sizes written afterwards depend on it.
 */
#include "WavEncodings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace wavencodings
{
namespace
{
// The upper clamp is one step below 1, so full scale gives 32767 rather than 32768, which would
// not fit 16 bits; -1 gives -32768 and 0.5 gives 16384.
int toInt16 (float x)
{
    return (int) std::lround (std::clamp (x, -1.0f, 32767.0f / 32768.0f) * 32768.0f);
}

// Finds the first segment whose inclusive upper end holds the value. The ends must ascend; 8 means
// the value lies above them all.
int segmentOf (int value, const std::array<int, 8>& ends)
{
    for (int i = 0; i < 8; ++i)
        if (value <= ends[(size_t) i])
            return i;
    return 8;
}

// The classic G.711 encoders (Sun's g711.c).
juce::uint8 muLawOf (int pcm)
{
    static constexpr std::array<int, 8> ends { 0x3f, 0x7f, 0xff, 0x1ff, 0x3ff, 0x7ff, 0xfff, 0x1fff };
    // Drops to 14 bits, the scale of the segment ends. The shift rounds negative values down, so
    // -1 stays -1.
    pcm >>= 2;
    int mask = 0xff;
    if (pcm < 0)
    {
        pcm = -pcm;
        mask = 0x7f;
    }
    // The bias of 33 puts the smallest magnitude inside segment 0 with its low bits clear. For
    // 1000: 250 + 33 = 283, segment 3, step bits (283 >> 4) & 15 = 1, so 0x31 ^ 0xff = 0xce.
    pcm = std::min (pcm, 8159) + (0x84 >> 2);
    const int segment = segmentOf (pcm, ends);
    // Reached at the clip level: 8159 + 33 = 8192 is one above the last end. The result is the
    // loudest code, 0x80 for positive and 0x00 for negative input.
    if (segment >= 8)
        return (juce::uint8) (0x7f ^ mask);
    return (juce::uint8) (((segment << 4) | ((pcm >> (segment + 1)) & 0x0f)) ^ mask);
}

juce::uint8 aLawOf (int pcm)
{
    static constexpr std::array<int, 8> ends { 0x1f, 0x3f, 0x7f, 0xff, 0x1ff, 0x3ff, 0x7ff, 0xfff };
    pcm >>= 3;
    int mask = 0xd5;
    if (pcm < 0)
    {
        mask = 0x55;
        // Taking one off maps -1 to 0 and -4096 to 4095, so both signs cover the same 0 to 4095
        // and 16-bit input stays within the last segment.
        pcm = -pcm - 1;
    }
    const int segment = segmentOf (pcm, ends);
    if (segment >= 8)
        return (juce::uint8) (0x7f ^ mask);
    // Segments 0 and 1 share a step size, hence the same shift. For 1000: 1000 >> 3 = 125, segment
    // 2, (125 >> 2) & 15 = 15, so 0x2f ^ 0xd5 = 0xfa.
    const int value = (segment << 4) | ((segment < 2 ? pcm >> 1 : pcm >> segment) & 0x0f);
    return (juce::uint8) (value ^ mask);
}

constexpr std::array<int, 89> imaSteps { 7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,
                                         23,    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,
                                         73,    80,    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,
                                         230,   253,   279,   307,   337,   371,   408,   449,   494,   544,   598,   658,
                                         724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
                                         2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,
                                         7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
                                         22385, 24623, 27086, 29794, 32767 };
// Indexed by the code without its sign bit: small codes shrink the step slowly, large ones grow it
// fast.
constexpr std::array<int, 8> imaIndexSteps { -1, -1, -1, -1, 2, 4, 6, 8 };

// Running state of one channel. The index must stay within 0 to 88, as it selects the step without
// a check.
struct ImaState
{
    int predictor = 0, index = 0;

    // Quantises the difference against step, step / 2 and step / 4 in turn, with bit 3 as the
    // sign. From a fresh state, sample 10 has step 7: 10 - 7 leaves 3, 3 - 3 leaves 0, so the code
    // is 6. Decoding gives 0 + 3 + 7 = 10 as the new predictor, and the index moves to 6.
    int encode (int sample)
    {
        const int step = imaSteps[(size_t) index];
        int difference = sample - predictor;
        int code = 0;
        if (difference < 0)
        {
            code = 8;
            difference = -difference;
        }
        if (difference >= step)
        {
            code |= 4;
            difference -= step;
        }
        if (difference >= step / 2)
        {
            code |= 2;
            difference -= step / 2;
        }
        if (difference >= step / 4)
            code |= 1;
        // Decode it as the reader will, to follow the same predictor.
        int change = step >> 3;
        if ((code & 1) != 0)
            change += step >> 2;
        if ((code & 2) != 0)
            change += step >> 1;
        if ((code & 4) != 0)
            change += step;
        predictor = std::clamp ((code & 8) != 0 ? predictor - change : predictor + change, -32768, 32767);
        // The step changes only after the predictor has used the old one, the order a decoder
        // follows too.
        index = std::clamp (index + imaIndexSteps[(size_t) (code & 7)], 0, 88);
        return code;
    }
};

constexpr std::array<int, 16> msAdaptation { 230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230 };
constexpr std::array<std::pair<int, int>, 7> msCoefficients { { { 256, 0 }, { 512, -256 }, { 0, 0 }, { 192, 64 },
                                                                { 240, 0 }, { 460, -208 }, { 392, -232 } } };

void put16 (juce::MemoryOutputStream& out, int v) { out.writeShort ((short) v); }
void put32 (juce::MemoryOutputStream& out, juce::uint32 v) { out.writeInt ((int) v); }
} // namespace

const char* nameOf (Encoding encoding)
{
    switch (encoding)
    {
        case Encoding::float64: return "64-bit float";
        case Encoding::muLaw: return "mu-law";
        case Encoding::aLaw: return "A-law";
        case Encoding::imaAdpcm: return "IMA ADPCM";
        case Encoding::msAdpcm: return "Microsoft ADPCM";
    }
    return "";
}

juce::MemoryBlock encode (Encoding encoding, const std::vector<std::vector<float>>& channels, int sampleRate)
{
    const int numChannels = (int) channels.size();
    // The first channel sets the length, and the loops below index every channel up to it.
    const int length = channels.empty() ? 0 : (int) channels[0].size();
    juce::MemoryOutputStream data;
    int tag = 0, bits = 0, blockAlign = 0, samplesPerBlock = 0;

    switch (encoding)
    {
        case Encoding::float64:
            tag = 3;
            bits = 64;
            blockAlign = 8 * numChannels;
            // Values are written as they are, with no clamping or rounding to 16 bits.
            for (int i = 0; i < length; ++i)
                for (const auto& channel : channels)
                    data.writeDouble ((double) channel[(size_t) i]);
            break;
        case Encoding::muLaw:
        case Encoding::aLaw:
            tag = encoding == Encoding::muLaw ? 7 : 6;
            bits = 8;
            blockAlign = numChannels;
            for (int i = 0; i < length; ++i)
                for (const auto& channel : channels)
                {
                    const int pcm = toInt16 (channel[(size_t) i]);
                    data.writeByte ((char) (encoding == Encoding::muLaw ? muLawOf (pcm) : aLawOf (pcm)));
                }
            break;
        case Encoding::imaAdpcm:
        {
            tag = 0x11;
            bits = 4;
            blockAlign = 256 * numChannels;
            // Each channel spends 4 bytes on its header, which already holds one sample; every
            // further 4 bytes hold 8. For mono: 252 / 4 * 8 + 1 = 505, and the same for stereo.
            samplesPerBlock = (blockAlign - 4 * numChannels) / (4 * numChannels) * 8 + 1;
            // Declared outside the block loop so that the step index carries over from block to
            // block; only the predictor is set afresh.
            std::vector<ImaState> states ((size_t) numChannels);
            for (int start = 0; start < length; start += samplesPerBlock)
            {
                auto sampleAt = [&] (int ch, int i)
                {
                    const int at = start + i;
                    // The last block is filled up with silence, so that every block has the full
                    // size.
                    return at < length ? toInt16 (channels[(size_t) ch][(size_t) at]) : 0;
                };
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    auto& s = states[(size_t) ch];
                    // The first sample is stored exactly and becomes the predictor, so the coded
                    // samples start at index 1.
                    s.predictor = sampleAt (ch, 0);
                    put16 (data, s.predictor);
                    data.writeByte ((char) s.index);
                    data.writeByte (0);
                }
                // Channels alternate in runs of 4 bytes, 8 samples each, with the earlier sample
                // in the low half of the byte.
                for (int group = 0; group < (samplesPerBlock - 1) / 8; ++group)
                    for (int ch = 0; ch < numChannels; ++ch)
                        for (int b = 0; b < 4; ++b)
                        {
                            const int i = 1 + group * 8 + b * 2;
                            const int low = states[(size_t) ch].encode (sampleAt (ch, i));
                            const int high = states[(size_t) ch].encode (sampleAt (ch, i + 1));
                            data.writeByte ((char) (low | (high << 4)));
                        }
            }
            break;
        }
        case Encoding::msAdpcm:
        {
            tag = 2;
            bits = 4;
            blockAlign = 256 * numChannels;
            // The 7 header bytes per channel include two whole samples; the other bytes hold two
            // each. For mono: 249 * 2 + 2 = 500.
            samplesPerBlock = (blockAlign - 7 * numChannels) * 2 / numChannels + 2;
            for (int start = 0; start < length; start += samplesPerBlock)
            {
                auto sampleAt = [&] (int ch, int i)
                {
                    const int at = start + i;
                    return at < length ? toInt16 (channels[(size_t) ch][(size_t) at]) : 0;
                };
                // Predictor 1 (twice the last sample less the one before) for every channel.
                std::vector<int> first ((size_t) numChannels), second ((size_t) numChannels), delta ((size_t) numChannels, 16);
                for (int ch = 0; ch < numChannels; ++ch)
                    data.writeByte (1);
                for (int ch = 0; ch < numChannels; ++ch)
                    put16 (data, delta[(size_t) ch]);
                // The newer sample goes before the older one, and both also seed the prediction
                // for sample 2.
                for (int ch = 0; ch < numChannels; ++ch)
                    put16 (data, first[(size_t) ch] = sampleAt (ch, 1));
                for (int ch = 0; ch < numChannels; ++ch)
                    put16 (data, second[(size_t) ch] = sampleAt (ch, 0));
                int pending = -1;
                for (int i = 2; i < samplesPerBlock; ++i)
                    for (int ch = 0; ch < numChannels; ++ch)
                    {
                        const auto c = (size_t) ch;
                        // Must be the entry named by the predictor byte written in the block
                        // header.
                        const auto [c1, c2] = msCoefficients[1];
                        const int predictor = (first[c] * c1 + second[c] * c2) / 256;
                        // With last samples 100 and 90 and delta 16, the prediction is 110. A
                        // sample of 300 asks for code 12, is held to 7 and decodes to 110 + 7 * 16
                        // = 222; delta then becomes 614 * 16 / 256 = 38.
                        const int code = std::clamp ((int) std::lround ((double) (sampleAt (ch, i) - predictor) / delta[c]), -8, 7);
                        const int sample = std::clamp (predictor + code * delta[c], -32768, 32767);
                        second[c] = first[c];
                        first[c] = sample;
                        // The floor of 16 keeps delta from shrinking to zero, which would break
                        // the division above. Masking turns a negative code into a table index, -1
                        // into 15.
                        delta[c] = std::max (16, msAdaptation[(size_t) (code & 15)] * delta[c] / 256);
                        if (pending < 0)
                            pending = code & 15;
                        else
                        {
                            // Codes alternate between channels sample by sample, the earlier one
                            // in the high half, the reverse of the IMA case.
                            data.writeByte ((char) ((pending << 4) | (code & 15)));
                            pending = -1;
                        }
                    }
                if (pending >= 0)
                    data.writeByte ((char) (pending << 4));
            }
            break;
        }
    }

    juce::MemoryOutputStream fmt;
    put16 (fmt, tag);
    put16 (fmt, numChannels);
    put32 (fmt, (juce::uint32) sampleRate);
    // The product is taken in 64 bits before dividing. IMA mono at 22050 Hz gives 22050 * 256 /
    // 505 = 11177.
    const int bytesPerSecond = samplesPerBlock > 0 ? (int) ((juce::int64) sampleRate * blockAlign / samplesPerBlock)
                                                   : sampleRate * blockAlign;
    put32 (fmt, (juce::uint32) bytesPerSecond);
    put16 (fmt, blockAlign);
    put16 (fmt, bits);
    if (encoding == Encoding::imaAdpcm)
    {
        put16 (fmt, 2);
        put16 (fmt, samplesPerBlock);
    }
    else if (encoding == Encoding::msAdpcm)
    {
        // Size of the extra fields that follow: two 16-bit numbers and seven coefficient pairs, 4
        // + 28 = 32 bytes.
        put16 (fmt, 4 + 4 * (int) msCoefficients.size());
        put16 (fmt, samplesPerBlock);
        put16 (fmt, (int) msCoefficients.size());
        for (const auto& [c1, c2] : msCoefficients)
        {
            put16 (fmt, c1);
            put16 (fmt, c2);
        }
    }
    else
    {
        put16 (fmt, 0);
    }

    juce::MemoryOutputStream file;
    const auto dataSize = (juce::uint32) data.getDataSize();
    file.write ("RIFF", 4);
    // Counts everything after this field, including the pad byte, which the data chunk's own size
    // leaves out. Three mono mu-law samples give 4 + 8 + 18 + 12 + 8 + 3 + 1 = 54.
    put32 (file, (juce::uint32) (4 + 8 + fmt.getDataSize() + 12 + 8 + dataSize + (dataSize & 1)));
    file.write ("WAVE", 4);
    file.write ("fmt ", 4);
    put32 (file, (juce::uint32) fmt.getDataSize());
    file.write (fmt.getData(), fmt.getDataSize());
    file.write ("fact", 4);
    put32 (file, 4);
    // The true length per channel, which lets a reader drop the silence that fills the last ADPCM
    // block.
    put32 (file, (juce::uint32) length);
    file.write ("data", 4);
    put32 (file, dataSize);
    file.write (data.getData(), data.getDataSize());
    if ((dataSize & 1) != 0)
        file.writeByte (0);
    return file.getMemoryBlock();
}
} // namespace wavencodings
