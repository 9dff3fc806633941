#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// A WAV file as a writer that streams leaves it: it writes the header first, with a size
// still 0 that it means to fill in once the audio is complete, and then cannot go back (a
// pipe) or never does. Read through this stream, a RIFF size that does not even reach the
// data chunk reads as the file's real size, and a data chunk of size 0 with audio after it
// (not another chunk) reads as 0xffffffff, which every WAV reader here takes as "to the end
// of the file". All other bytes are the file's own.
class UnsetWavSizes : public juce::InputStream
{
public:
    // Where the sizes left unset are in a file, -1 for each that is not.
    struct Found
    {
        juce::int64 riffSizeAt = -1, dataSizeAt = -1;
        juce::uint32 riffSize = 0;   // what the RIFF size reads as
        bool any() const noexcept { return riffSizeAt >= 0 || dataSizeAt >= 0; }
    };

    // Reads a WAV file's chunk headers from the start of `in`; nothing found in other files.
    static Found find (juce::InputStream& in);

    UnsetWavSizes (std::unique_ptr<juce::InputStream> source, const Found& found);

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

private:
    std::unique_ptr<juce::InputStream> source;
    Found found;

    JUCE_DECLARE_NON_COPYABLE (UnsetWavSizes)
};
