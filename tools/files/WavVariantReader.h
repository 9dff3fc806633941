#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// Reads the WAV encodings that JUCE's WAV reader leaves out: 64-bit float, mu-law, A-law,
// IMA ADPCM and Microsoft ADPCM (each also inside WAVE_FORMAT_EXTENSIBLE). The length is
// what the data chunk really holds, never more than its header announces; a "fact" chunk
// trims the padding of the last ADPCM block. Samples come out as 32-bit float.
class WavVariantReader : public juce::AudioFormatReader
{
public:
    // A reader that owns `stream`, or nullptr (the stream then stays the caller's) when the
    // stream holds no WAV file in one of these encodings.
    static std::unique_ptr<WavVariantReader> open (juce::InputStream* stream);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // The samples the header announces (more than lengthInSamples when the data is cut
    // short), and whether it announced a length at all (a streamed file says "unknown").
    juce::int64 announcedLength = 0;
    bool lengthAnnounced = true;

    enum class Encoding
    {
        float64,
        muLaw,
        aLaw,
        imaAdpcm,
        msAdpcm
    };
    Encoding encoding = Encoding::float64;

private:
    explicit WavVariantReader (juce::InputStream* stream);

    bool parse();
    bool decodeBlock (juce::int64 block);
    void decodeImaBlock (const juce::uint8* data, int size);
    void decodeMsBlock (const juce::uint8* data, int size);

    juce::int64 dataStart = 0, dataBytes = 0;
    int blockAlign = 0;              // bytes per frame, or per ADPCM block
    int samplesPerBlock = 1;         // 1 for the sample-by-sample encodings
    std::vector<std::pair<int, int>> coefficients;   // Microsoft ADPCM predictor pairs

    // The last ADPCM block decoded, one vector of samples per channel.
    juce::int64 cachedBlock = -1;
    std::vector<std::vector<float>> blockSamples;
    std::vector<juce::uint8> raw;

    JUCE_DECLARE_NON_COPYABLE (WavVariantReader)
};
