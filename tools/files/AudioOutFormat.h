#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The audio file format --audio-out writes, chosen by the file's extension: .wav (and a name
// without an extension), .flac, .aiff or .aif, .ogg.
class AudioOutFormat
{
public:
    // The extensions written, for messages: ".wav, .flac, .aiff (.aif) or .ogg".
    static const char* const extensions;

    // The format for a file name, or nullptr when its extension is none of those.
    static std::unique_ptr<juce::AudioFormat> forFile (const juce::File& file);

    // A writer of `channels` channels at `sampleRate` in the format, at the depth and quality the
    // converter writes (24-bit WAV, AIFF and FLAC; Ogg Vorbis at quality 0.6, about 192 kbps in
    // stereo). On success it owns `stream`; on failure returns nullptr and leaves it alone.
    static std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, juce::OutputStream* stream,
                                                                  double sampleRate, int channels);
};
