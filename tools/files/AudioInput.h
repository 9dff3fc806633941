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
// A WAV file whose data chunk's size a streaming writer left at 0 is read to its end; a file
// that holds no audio at all is refused.
//
// Float samples that are not numbers (NaN or infinite) are read as silence. While the file is
// read from its start in order, they are counted, and so are runs of samples stuck at full
// scale for the clipping warning, and the peak of float samples beyond it.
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

    // "'take.wav' has no length in its header: ..." when the data chunk's size was left at
    // 0 and the audio after it is read to the end of the file, or an empty string.
    juce::String unsetLengthWarning() const;

    // "'take.wav' is clipped: ..." when the samples read so far stay at full scale for more
    // than a few samples at a time, or an empty string.
    juce::String clipWarning() const;

    // "'take.wav' holds 12 samples that are not numbers ..." when some of the samples read so
    // far are NaN or infinite (they were heard as silence), or an empty string.
    juce::String nonNumberWarning() const;

    // "'take.wav' holds samples beyond full scale ..." when float samples read so far go
    // beyond it by more than beyondFullScale, or an empty string.
    juce::String beyondFullScaleWarning() const;
    static constexpr float beyondFullScale = 1.0116f;   // +0.1 dBFS

    // "cannot read 'take.wav': it holds no audio that can be heard: ..." once the whole file
    // was read and every sample in it was NaN or infinite, or an empty string.
    juce::String noAudioError() const;

    // How the messages name the input: its path, or "standard input".
    const juce::String& getName() const noexcept { return name; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    ~AudioInput() override;

    // A run of this many samples or more at full scale is clipping.
    static constexpr int clippedRun = 4;

private:
    AudioInput (std::unique_ptr<juce::AudioFormatReader> reader, const juce::String& name);

    // Whether a block read starts at or before the next sample not yet watched and goes on
    // past it, in every channel watched.
    bool isNextInOrder (int* const* destChannels, int numDestChannels, juce::int64 start, int n) const;
    void silenceNonNumbers (int* const* destChannels, int numDestChannels, int startOffset, juce::int64 start, int n, bool count);
    void watchForClipping (int* const* destChannels, int numDestChannels, int startOffset, juce::int64 start, int n);
    juce::String shownName() const;

    juce::String name;
    std::unique_ptr<Copy> copy;   // standard input's copy, read here
    std::unique_ptr<juce::AudioFormatReader> inner;
    juce::int64 announcedLength = 0;

    juce::int64 watchedUpTo = 0;
    std::array<int, 2> runs {};        // the current run at full scale, per channel
    std::array<float, 2> runValue {};
    int clippedRuns = 0, longestRun = 0;
    bool lengthUnset = false;
    juce::int64 nonNumbers = 0, firstNonNumber = -1, lastNonNumber = -1;
    float peak = 0.0f;   // of float samples

    JUCE_DECLARE_NON_COPYABLE (AudioInput)
};
