#pragma once

#include "tools/convert/ConversionResult.h"
#include "tools/files/OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The --audio-out file: stereo audio at the input's rate, in the format its name asks for,
// kept below full scale by a soft limiter, and put in place with the other outputs.
class AudioOutWriter
{
public:
    explicit AudioOutWriter (const juce::File& file);

    // Starts writing. Returns 0, or the exit code with the error line in `error`.
    int open (double sampleRate, juce::String& error);

    // Writes each block given, limited; false when writing failed.
    AudioSink sink();

    // Completes the file's header; finish() then puts it in place.
    void close() { writer.reset(); }

    juce::String finish() { return output.finish(); }
    juce::String writeError() const { return output.writeError(); }

    // Samples up to limiterKnee pass unchanged, louder ones bend smoothly toward
    // limiterCeiling, which they never reach. The dry voice with the built-in sound on top
    // easily peaks above 1 when the voice was normalised.
    static float softLimit (float x) noexcept;

private:
    static constexpr float limiterKnee = 0.8f;
    static constexpr float limiterCeiling = 0.98f;

    juce::File file;
    OutputFile output;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::AudioBuffer<float> limited;
};
