#pragma once

#include "tools/files/TemporaryFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <functional>
#include <memory>

// An audio input opened by what it holds, whatever its name says: every reader the build
// has (WAV, AIFF, FLAC, Ogg Vorbis, and the WAV encodings JUCE lacks) is tried on its bytes.
// Standard input, a pipe or a FIFO is first copied to a temporary file. No header is trusted
// beyond the audio really there: the length is what the data holds (for FLAC, what its
// frames decode to), and a FLAC file whose frames disagree with its header, or that decodes
// to nothing, is refused. Reading past the end gives silence.
//
// While the file is read from its start in order, runs of samples stuck at full scale are
// counted for the clipping warning.
class AudioInput : public juce::AudioFormatReader
{
public:
    using StreamMaker = std::function<std::unique_ptr<juce::InputStream>()>;

    // Opens a file; "-" on the command line arrives as standardInput(). Returns nullptr and
    // sets `error` to one line when it cannot be read or converted (not mono or stereo, a
    // sample rate outside 1 kHz..1 MHz).
    static std::unique_ptr<AudioInput> open (const juce::File& file, juce::String& error);

    // Opens the bytes that `makeStream` reads (each call a new stream from the start);
    // `name` is how the messages name them.
    static std::unique_ptr<AudioInput> open (const StreamMaker& makeStream, const juce::String& name, juce::String& error);

    static juce::File standardInput() { return juce::File ("/dev/stdin"); }
    static bool isStandardInput (const juce::File& file) { return file == standardInput(); }

    // Whether the file can be read only once (standard input, a pipe, a FIFO).
    static bool readsOnce (const juce::File& file);

    // Such an input copied to a temporary file, for a run that reads it more than once. While
    // the copy lives, open() names it as the original in its messages; it is removed when
    // the copy goes, or when the run is interrupted.
    class Copy
    {
    public:
        static std::unique_ptr<Copy> make (const juce::File& source, juce::String& error);
        ~Copy();
        juce::File getFile() const { return file; }

    private:
        Copy();
        juce::File file;
        TemporaryFiles::Registration registration;   // from before the file exists until it is gone
        JUCE_DECLARE_NON_COPYABLE (Copy)
    };

    // "'take.wav' is cut short: ..." when the header announces more audio than the file
    // holds, or an empty string.
    juce::String truncationWarning() const;

    // "'take.wav' clips: ..." when the samples read so far stay at full scale for more than
    // a few samples at a time, or an empty string.
    juce::String clipWarning() const;

    // How the messages name the input: its path, or "standard input".
    const juce::String& getName() const noexcept { return name; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    ~AudioInput() override;

    // A run of this many samples or more at full scale is clipping.
    static constexpr int clippedRun = 4;

private:
    AudioInput (std::unique_ptr<juce::AudioFormatReader> reader, const juce::String& name);

    void watchForClipping (int* const* destChannels, int numDestChannels, int startOffset, juce::int64 start, int n);

    juce::String name;
    std::unique_ptr<Copy> copy;   // standard input's copy, read here
    std::unique_ptr<juce::AudioFormatReader> inner;
    juce::int64 announcedLength = 0;

    juce::int64 watchedUpTo = 0;
    std::array<int, 2> runs {};        // the current run at full scale, per channel
    std::array<float, 2> runValue {};
    int clippedRuns = 0, longestRun = 0;

    JUCE_DECLARE_NON_COPYABLE (AudioInput)
};
