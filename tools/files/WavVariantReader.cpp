/*
 * Reads WAV files holding 64-bit float, mu-law, A-law, IMA ADPCM or Microsoft ADPCM and delivers
 * 32-bit floats. open() has parse() walk the chunks and settle the encoding, block size and
 * length, from which readSamples() works out byte offsets. Float and G.711 frames are converted
 * straight from the raw buffer, while ADPCM goes through decodeBlock(), which keeps the last
 * decoded block. The raw buffer, that block and the stream's position are shared by all reads, so
 * calls on one reader must not overlap.
 */
#include "tools/files/WavVariantReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr int formatPcm = 1, formatMsAdpcm = 2, formatFloat = 3, formatALaw = 6, formatMuLaw = 7, formatImaAdpcm = 0x11,
              formatExtensible = 0xfffe;

// G.711 as the ITU reference decodes it, to 16-bit values.
int muLawToLinear (juce::uint8 code)
{
    // Mu-law bytes are stored inverted. 0xff becomes 0, where t is just the bias 0x84 and the
    // result 0; 0x00 becomes 0xff, where t is 252 << 7 = 32256 and the result -32124.
    code = (juce::uint8) ~code;
    int t = ((code & 0x0f) << 3) + 0x84;
    t <<= (code & 0x70) >> 4;
    return (code & 0x80) != 0 ? 0x84 - t : t - 0x84;
}

int aLawToLinear (juce::uint8 code)
{
    // Every other bit is stored inverted, and a set sign bit means positive, the opposite of
    // mu-law above. 0xd5 becomes 0x80: segment 0, so t is 8 and the result +8.
    code ^= 0x55;
    int t = (code & 0x0f) << 4;
    const int segment = (code & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return (code & 0x80) != 0 ? t : -t;
}

constexpr std::array<int, 89> imaSteps { 7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,
                                         21,    23,    25,    28,    31,    34,    37,    41,    45,    50,    55,
                                         60,    66,    73,    80,    88,    97,    107,   118,   130,   143,   157,
                                         173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,
                                         494,   544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,
                                         1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,  3660,
                                         4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442,
                                         11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794,
                                         32767 };
// Indexed by the low three bits of a code: small differences move one entry down the step table,
// large ones up to eight entries up.
constexpr std::array<int, 8> imaIndexSteps { -1, -1, -1, -1, 2, 4, 6, 8 };

// Indexed by the whole 4-bit code, in 256ths: 230 shrinks delta to about 0.9 of its value, 768
// triples it.
constexpr std::array<int, 16> msAdaptation { 230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230 };
const std::vector<std::pair<int, int>> msStandardCoefficients { { 256, 0 },   { 512, -256 }, { 0, 0 },     { 192, 64 },
                                                                { 240, 0 },   { 460, -208 }, { 392, -232 } };

// The largest delta whose product with 768, the greatest adaptation factor, still fits in an int.
constexpr int maxMsDelta = 0x7fffffff / 768;

int clamp16 (int x) { return std::clamp (x, -32768, 32767); }

// The cast brings back the sign: the bytes ff ff give -1, not 65535.
int readLittle16 (const juce::uint8* p) { return (juce::int16) (p[0] | (p[1] << 8)); }

constexpr float fromInt16 = 1.0f / 32768.0f;
} // namespace

WavVariantReader::WavVariantReader (juce::InputStream* stream) : juce::AudioFormatReader (stream, "WAV file")
{
    // readSamples() writes floats into the int buffers it is given, and this flag tells callers to
    // read them as such.
    usesFloatingPointData = true;
    bitsPerSample = 32;
}

// On success the reader owns the stream. On failure the stream stays the caller's, back at the
// position it had, so that another reader can try it.
std::unique_ptr<WavVariantReader> WavVariantReader::open (juce::InputStream* stream)
{
    if (stream == nullptr)
        return nullptr;
    const auto start = stream->getPosition();
    std::unique_ptr<WavVariantReader> reader (new WavVariantReader (stream));
    if (reader->parse())
        return reader;
    // The base class deletes its input when destroyed, so the stream is detached before the reader
    // goes out of scope.
    reader->input = nullptr;   // not ours after all
    stream->setPosition (start);
    return nullptr;
}

bool WavVariantReader::parse()
{
    char id[4];
    if (input->read (id, 4) != 4 || std::memcmp (id, "RIFF", 4) != 0)
        return false;
    const auto riffSize = (juce::uint32) input->readInt();
    if (input->read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
        return false;

    const auto total = input->getTotalLength();
    int format = 0, bits = 0, channels = 0;
    juce::int64 factSamples = -1;
    int extraSamplesPerBlock = 0;
    coefficients = msStandardCoefficients;
    bool haveFormat = false;

    while (! input->isExhausted())
    {
        if (input->read (id, 4) != 4)
            return false;
        const auto size = (juce::uint32) input->readInt();
        const auto chunkStart = input->getPosition();

        if (std::memcmp (id, "fmt ", 4) == 0 && size >= 16)
        {
            // readShort() is signed: without the cast 0xfffe would come out as -2 and never match
            // formatExtensible.
            format = (juce::uint16) input->readShort();
            channels = (juce::uint16) input->readShort();
            sampleRate = (double) (juce::uint32) input->readInt();
            input->readInt();   // bytes per second
            blockAlign = (juce::uint16) input->readShort();
            bits = (juce::uint16) input->readShort();
            const int extraSize = size >= 18 ? (juce::uint16) input->readShort() : 0;
            if (format == formatExtensible && extraSize >= 22 && size >= 40)
            {
                input->readShort();   // valid bits
                input->readInt();     // channel mask
                format = (int) ((juce::uint32) input->readInt() & 0xffff);   // the sub-format GUID's first field
            }
            else if ((format == formatImaAdpcm || format == formatMsAdpcm) && extraSize >= 2 && size >= 20)
            {
                extraSamplesPerBlock = (juce::uint16) input->readShort();
                if (format == formatMsAdpcm && extraSize >= 4)
                {
                    const int count = (juce::uint16) input->readShort();
                    // The chunk has 22 bytes before the pairs and 4 for each pair, so 7 pairs need
                    // a size of at least 50 and an extra size of at least 32. At least one pair is
                    // required because decodeMsBlock() indexes the last one.
                    if (count < 1 || count > 256 || extraSize < 4 + 4 * count || size < (juce::uint32) (22 + 4 * count))
                        return false;
                    coefficients.clear();
                    for (int i = 0; i < count; ++i)
                    {
                        // Read in a statement of its own, because the order in which function
                        // arguments are evaluated is not fixed and this value comes first in the
                        // file.
                        const int first = input->readShort();
                        coefficients.emplace_back (first, (int) input->readShort());
                    }
                }
            }
            haveFormat = true;
        }
        else if (std::memcmp (id, "fact", 4) == 0 && size >= 4)
        {
            // Seen only when it comes before the data chunk, where the loop stops.
            factSamples = (juce::uint32) input->readInt();
        }
        else if (std::memcmp (id, "data", 4) == 0)
        {
            if (! haveFormat)
                return false;
            dataStart = chunkStart;
            // 0xffffffff in either place means the length was not known when the header was
            // written; the audio then runs to the end of the stream.
            lengthAnnounced = size != 0xffffffffu && riffSize != 0xffffffffu;
            // A stream that cannot tell its length leaves only the chunk's own size to go by.
            // Otherwise the size is held to the bytes present, so a file cut short gets a shorter
            // length.
            const auto held = total >= 0 ? std::max<juce::int64> (0, total - dataStart) : (juce::int64) size;
            dataBytes = lengthAnnounced ? std::min<juce::int64> (size, held) : held;
            break;
        }
        // Seeks from the chunk's start, so whatever was left unread in it is skipped too, with the
        // padding byte of an odd size.
        input->setPosition (chunkStart + size + (size & 1));
    }
    if (dataStart == 0)
        return false;

    // A blockAlign of 0 has to be turned away here, since samplesIn() and the block checks below
    // rely on it as a divisor or a size.
    if (channels < 1 || channels > 64 || ! (sampleRate > 0.0) || blockAlign < 1)
        return false;
    numChannels = (unsigned int) channels;

    // Keeps what the header claims even where the file ends earlier, so announcedLength can exceed
    // lengthInSamples. The size is read again because the loop's own copy is gone.
    juce::int64 claimedBytes = dataBytes;
    if (lengthAnnounced)
    {
        input->setPosition (dataStart - 4);
        claimedBytes = (juce::uint32) input->readInt();
    }

    // Called only after the switch, which sets the encoding and the samples per block it uses. A
    // last block cut short still counts for what it holds: 12 bytes of mono IMA give (12 - 4) / 4
    // * 8 + 1 = 17 samples, and 10 bytes of mono Microsoft ADPCM give 3 * 2 + 2 = 8.
    auto samplesIn = [this, channels] (juce::int64 bytes) -> juce::int64
    {
        const juce::int64 whole = bytes / blockAlign;
        const int rest = (int) (bytes % blockAlign);
        juce::int64 partial = 0;
        if (encoding == Encoding::imaAdpcm && rest >= 4 * channels)
            partial = (rest - 4 * channels) / (4 * channels) * 8 + 1;
        else if (encoding == Encoding::msAdpcm && rest >= 7 * channels)
            partial = (rest - 7 * channels) * 2 / channels + 2;
        return whole * samplesPerBlock + std::min<juce::int64> (partial, samplesPerBlock);
    };

    switch (format)
    {
        case formatFloat:
            // The frame must be exactly 8 bytes per channel, as readSamples() finds a channel's
            // value at ch * 8.
            if (bits != 64 || blockAlign != 8 * channels)
                return false;
            encoding = Encoding::float64;
            break;
        case formatMuLaw:
        case formatALaw:
            if (bits != 8 || blockAlign != channels)
                return false;
            encoding = format == formatMuLaw ? Encoding::muLaw : Encoding::aLaw;
            break;
        case formatImaAdpcm:
            // Per channel a 4-byte header, then groups of 4 bytes (8 samples) per channel.
            if (bits != 4 || blockAlign <= 4 * channels || (blockAlign - 4 * channels) % (4 * channels) != 0)
                return false;
            encoding = Encoding::imaAdpcm;
            // The extra sample is the header's predictor, which is itself output. A mono block of
            // 256 bytes holds 252 / 4 * 8 + 1 = 505 samples.
            samplesPerBlock = (blockAlign - 4 * channels) / (4 * channels) * 8 + 1;
            break;
        case formatMsAdpcm:
            // Per channel a 7-byte header holding two samples, then a nibble per sample.
            if (bits != 4 || blockAlign < 7 * channels)
                return false;
            encoding = Encoding::msAdpcm;
            // A mono block of 256 bytes holds 249 * 2 + 2 = 500 samples.
            samplesPerBlock = (blockAlign - 7 * channels) * 2 / channels + 2;
            break;
        case formatPcm:
        default:
            return false;   // PCM and 32-bit float are JUCE's own
    }
    juce::ignoreUnused (extraSamplesPerBlock);

    lengthInSamples = samplesIn (dataBytes);
    announcedLength = samplesIn (claimedBytes);
    // An encoder fills up its last block, so for block encodings the fact count can shorten the
    // length to the real one; it never lengthens it.
    if (factSamples >= 0 && samplesPerBlock > 1)
    {
        lengthInSamples = std::min (lengthInSamples, factSamples);
        announcedLength = std::min (announcedLength, factSamples);
    }
    // Sized once here; the decoders write into these vectors without resizing them.
    if (samplesPerBlock > 1)
        blockSamples.assign ((size_t) channels, std::vector<float> ((size_t) samplesPerBlock, 0.0f));
    return true;
}

bool WavVariantReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    // Clears what lies past the end and lowers numSamples to match, so the loops below ask only
    // for samples the file has.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    const int channels = (int) numChannels;
    // Gives nullptr for a channel the caller did not ask for, which the loops then skip.
    auto destination = [&] (int ch) -> float*
    {
        return ch < numDestChannels && destChannels[ch] != nullptr
                   ? reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer
                   : nullptr;
    };
    for (int ch = channels; ch < numDestChannels; ++ch)
        if (auto* d = destination (ch))
            std::fill (d, d + numSamples, 0.0f);

    int done = 0;
    if (samplesPerBlock > 1)
    {
        while (done < numSamples)
        {
            const juce::int64 position = startSampleInFile + done;
            const juce::int64 block = position / samplesPerBlock;
            // With 505 samples per block, position 1000 is sample 495 of block 1, so this round
            // copies at most 10 samples.
            const int within = (int) (position % samplesPerBlock);
            const int n = std::min (numSamples - done, samplesPerBlock - within);
            // A block that cannot be read comes out as silence and the read goes on with the next
            // one.
            const bool decoded = decodeBlock (block);
            for (int ch = 0; ch < channels; ++ch)
                if (auto* d = destination (ch))
                {
                    if (decoded)
                        std::copy_n (blockSamples[(size_t) ch].data() + within, n, d + done);
                    else
                        std::fill (d + done, d + done + n, 0.0f);
                }
            done += n;
        }
        return true;
    }

    const int frameBytes = blockAlign;
    while (done < numSamples)
    {
        // At most 4096 frames a round, which keeps the raw buffer small however long the read is.
        const int n = std::min (numSamples - done, 4096);
        raw.resize ((size_t) (n * frameBytes));
        input->setPosition (dataStart + (startSampleInFile + done) * frameBytes);
        const int got = std::max (0, input->read (raw.data(), (int) raw.size()));
        std::fill (raw.begin() + got, raw.end(), (juce::uint8) 0);
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* d = destination (ch);
            if (d == nullptr)
                continue;
            for (int i = 0; i < n; ++i)
            {
                const auto* p = raw.data() + i * frameBytes;
                float x = 0.0f;
                if (encoding == Encoding::float64)
                {
                    juce::uint64 bitsValue = 0;
                    // The value is little-endian in the file; building it from its last byte down
                    // gives the same result on any host.
                    for (int b = 7; b >= 0; --b)
                        bitsValue = (bitsValue << 8) | p[ch * 8 + b];
                    double value;
                    std::memcpy (&value, &bitsValue, sizeof value);
                    // Beyond a float's range, the largest float (not infinity, which is no number).
                    x = std::isfinite (value) ? (float) std::clamp (value, -(double) std::numeric_limits<float>::max(),
                                                                    (double) std::numeric_limits<float>::max())
                                              : (float) value;
                }
                else
                {
                    x = (float) (encoding == Encoding::muLaw ? muLawToLinear (p[ch]) : aLawToLinear (p[ch])) * fromInt16;
                }
                d[done + i] = x;
            }
        }
        done += n;
    }
    return true;
}

bool WavVariantReader::decodeBlock (juce::int64 block)
{
    if (block == cachedBlock)
        return true;
    // From here the old samples may be overwritten, so no block counts as cached until decoding is
    // done; a failed read then cannot pass for a valid block.
    cachedBlock = -1;
    const juce::int64 offset = block * blockAlign;
    if (offset >= dataBytes)
        return false;
    // The last block may be short. Stopping at the end of the data keeps the bytes of a following
    // chunk from being decoded as audio.
    const int size = (int) std::min<juce::int64> (blockAlign, dataBytes - offset);
    raw.assign ((size_t) blockAlign, 0);
    input->setPosition (dataStart + offset);
    const int got = input->read (raw.data(), size);
    if (got <= 0)
        return false;
    // The decoders stop early on a short block, and without this the previous block's samples
    // would show through in the rest.
    for (auto& samples : blockSamples)
        std::fill (samples.begin(), samples.end(), 0.0f);
    if (encoding == Encoding::imaAdpcm)
        decodeImaBlock (raw.data(), got);
    else
        decodeMsBlock (raw.data(), got);
    cachedBlock = block;
    return true;
}

// Each code adjusts a running predictor by a fraction of the current step, then moves the step
// index. Both restart from the block's header, which is why blocks can be decoded in any order.
// Fewer bytes than the headers need leave the block silent.
void WavVariantReader::decodeImaBlock (const juce::uint8* data, int size)
{
    const int channels = (int) numChannels;
    if (size < 4 * channels)
        return;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* header = data + 4 * ch;
        int predictor = readLittle16 (header);
        // A header byte above 88 would index past the end of the step table.
        int index = std::clamp ((int) header[2], 0, 88);
        auto& out = blockSamples[(size_t) ch];
        out[0] = (float) predictor * fromInt16;
        // Groups of 4 bytes, each channel in turn: 8 samples, the low nibble first.
        int written = 1;
        for (int group = 0;; ++group)
        {
            // In stereo the headers take 8 bytes, so channel 1 has its groups at 12, 20, 28 and so
            // on. A group cut off by the end of the data is not decoded.
            const int at = 4 * channels + (group * channels + ch) * 4;
            if (at + 4 > size || written >= samplesPerBlock)
                break;
            for (int b = 0; b < 4; ++b)
                for (int half = 0; half < 2; ++half)
                {
                    const int code = (data[at + b] >> (4 * half)) & 0x0f;
                    const int step = imaSteps[(size_t) index];
                    // The bits of the code add a quarter, a half and the whole of the step to an
                    // eighth of it, each cut to an integer: step 7 with code 3 gives 0 + 1 + 3 =
                    // 4. Bit 8 is the sign.
                    int difference = step >> 3;
                    if ((code & 1) != 0)
                        difference += step >> 2;
                    if ((code & 2) != 0)
                        difference += step >> 1;
                    if ((code & 4) != 0)
                        difference += step;
                    predictor = clamp16 ((code & 8) != 0 ? predictor - difference : predictor + difference);
                    // Moved only after the step was used, so a code affects the step of the next
                    // sample, not its own.
                    index = std::clamp (index + imaIndexSteps[(size_t) (code & 7)], 0, 88);
                    if (written < samplesPerBlock)
                        out[(size_t) written++] = (float) predictor * fromInt16;
                }
        }
    }
}

// Predicts each sample from the two before it and adds the code times delta. The header holds its
// fields channel by channel, one kind after the other: in stereo the pair numbers are at 0 and 1,
// the deltas at 2 and 4, the newer samples at 6 and 8, the older at 10 and 12, and the codes start
// at 14.
void WavVariantReader::decodeMsBlock (const juce::uint8* data, int size)
{
    const int channels = (int) numChannels;
    if (size < 7 * channels)
        return;
    std::vector<int> first ((size_t) channels), second ((size_t) channels), delta ((size_t) channels),
        coefficient1 ((size_t) channels), coefficient2 ((size_t) channels);
    for (int ch = 0; ch < channels; ++ch)
    {
        // A number beyond the table takes the last pair instead of reading out of bounds.
        const auto& pair = coefficients[std::min<size_t> (data[ch], coefficients.size() - 1)];
        coefficient1[(size_t) ch] = pair.first;
        coefficient2[(size_t) ch] = pair.second;
        delta[(size_t) ch] = readLittle16 (data + channels + 2 * ch);
        first[(size_t) ch] = readLittle16 (data + 3 * channels + 2 * ch);
        second[(size_t) ch] = readLittle16 (data + 5 * channels + 2 * ch);
        // The older sample comes out first.
        blockSamples[(size_t) ch][0] = (float) second[(size_t) ch] * fromInt16;
        if (samplesPerBlock > 1)
            blockSamples[(size_t) ch][1] = (float) first[(size_t) ch] * fromInt16;
    }
    // One nibble per sample, the high nibble first, the channels in turn.
    const int nibbles = (size - 7 * channels) * 2;
    for (int k = 0; k < nibbles; ++k)
    {
        // In stereo, k = 5 is channel 1, output sample 4, in the low nibble of the third code
        // byte.
        const int ch = k % channels;
        const int written = 2 + k / channels;
        if (written >= samplesPerBlock)
            break;
        const auto byte = data[7 * channels + k / 2];
        const int code = (k % 2 == 0 ? byte >> 4 : byte) & 0x0f;
        const auto c = (size_t) ch;
        // Coefficients are in 256ths: the pair 512, -256 carries on a straight line, so 90 then
        // 100 predicts (51200 - 23040) / 256 = 110. The sums are 64-bit because two products of
        // 16-bit values can overflow an int.
        const auto predictor = ((juce::int64) first[c] * coefficient1[c] + (juce::int64) second[c] * coefficient2[c]) / 256;
        // Codes 8 to 15 stand for -8 to -1.
        const int sample = (int) std::clamp<juce::int64> (predictor + (code >= 8 ? code - 16 : code) * (juce::int64) delta[c],
                                                          -32768, 32767);
        second[c] = first[c];
        first[c] = sample;
        // Adapted after its use above, for this channel's next sample: 100 with code 4 becomes
        // 30700 / 256 = 119. The floor of 16 keeps delta from sinking to 0, where it could no
        // longer grow.
        delta[c] = std::clamp ((int) (((juce::int64) msAdaptation[(size_t) code] * delta[c]) / 256), 16, maxMsDelta);
        blockSamples[c][(size_t) written] = (float) sample * fromInt16;
    }
}
