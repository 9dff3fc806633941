// libFuzzer target: arbitrary bytes as an audio input, opened and read the way the converter
// does (AudioInput, every reader tried on the bytes whatever their name). A crash, a
// sanitizer report, an input that opens with neither a reader nor an error line, a length
// that the bytes cannot hold, a read that fails, leaves sound past the end or gives a sample
// that is not a number is a finding.

#include "tools/files/AudioInput.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void fail (const char* what)
{
    std::fprintf (stderr, "audio fuzzer: %s\n", what);
    std::abort();
}

// No format packs more samples into a byte than FLAC's constant frames do (a few thousand);
// a length beyond this is a header believed.
constexpr juce::int64 maxSamplesPerByte = 8192;
// How much of each input is read: enough for every reader to decode a few blocks.
constexpr int samplesRead = 1 << 16;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    juce::String error;
    auto input = AudioInput::open ([data, size] { return std::make_unique<juce::MemoryInputStream> (data, size, false); },
                                   "fuzz", error);
    if (input == nullptr)
    {
        if (error.isEmpty() || error.containsAnyOf ("\r\n"))
            fail ("refused without one error line");
        return 0;
    }
    if (input->numChannels < 1 || input->numChannels > 2 || ! (input->sampleRate >= 1000.0 && input->sampleRate <= 1.0e6))
        fail ("opened an input the converter cannot take");
    if (input->lengthInSamples < 0 || input->lengthInSamples > (juce::int64) size * maxSamplesPerByte)
        fail ("a length the bytes cannot hold");

    // From the start in blocks, as the converter reads, then near the end, then past it.
    const int channels = (int) input->numChannels;
    juce::AudioBuffer<float> buffer (channels, 4096);
    const auto length = input->lengthInSamples;
    for (juce::int64 position = 0; position < std::min<juce::int64> (length, samplesRead); position += 4096)
    {
        if (! input->read (&buffer, 0, 4096, position, true, channels > 1))
            fail ("a read within the length failed");
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 4096; ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    fail ("a sample that is not a number");
    }
    if (length > 100)
        input->read (&buffer, 0, 4096, length - 100, true, channels > 1);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    if (! input->read (&buffer, 0, 4096, length, true, channels > 1))
        fail ("a read past the end failed");
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < 4096; ++i)
            if (buffer.getSample (ch, i) != 0.0f)
                fail ("sound past the end");

    const auto warnings = input->truncationWarning() + input->unsetLengthWarning() + input->clipWarning()
                          + input->nonNumberWarning() + input->beyondFullScaleWarning() + input->noAudioError();
    if (warnings.containsAnyOf ("\r\n"))
        fail ("a warning of more than one line");
    return 0;
}
