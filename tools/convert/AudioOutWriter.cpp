/*
 * Encodes blocks of audio into an output file after soft limiting them. open() must succeed before
 * the function from sink() is called, since that function uses the writer made there; close() then
 * ends the writer before finish() completes the output.
 */
#include "tools/convert/AudioOutWriter.h"

#include "tools/files/AudioOutFormat.h"

#include <cmath>

AudioOutWriter::AudioOutWriter (const juce::File& fileToWrite)
    : file (fileToWrite), output (fileToWrite)
{
}

int AudioOutWriter::open (double sampleRate, juce::String& error)
{
    auto format = AudioOutFormat::forFile (file);
    if (format == nullptr)
    {
        error = "--audio-out writes " + juce::String (AudioOutFormat::extensions) + " audio, not '" + file.getFileName() + "'";
        return 2;
    }
    auto stream = output.openForWriter (error);
    if (stream == nullptr)
        return 1;
    // The stream stays owned here until a writer exists, so the failure return below still frees
    // it.
    writer = AudioOutFormat::createWriter (*format, stream.get(), sampleRate, 2);
    if (writer == nullptr)
    {
        error = "cannot write '" + file.getFullPathName() + "': " + format->getFormatName()
                + " cannot hold stereo audio at " + juce::String (sampleRate) + " Hz";
        return 1;
    }
    stream.release();   // the writer owns it
    return 0;
}

AudioSink AudioOutWriter::sink()
{
    // The function holds this object's address, so the object must outlive it.
    return [this] (const juce::AudioBuffer<float>& block, int n)
    {
        limited.makeCopyOf (block, true);
        for (int ch = 0; ch < limited.getNumChannels(); ++ch)
            for (auto* x = limited.getWritePointer (ch), *last = x + n; x != last; ++x)
                *x = softLimit (*x);
        return writer->writeFromAudioSampleBuffer (limited, 0, n);
    };
}

float AudioOutWriter::softLimit (float x) noexcept
{
    const float magnitude = std::abs (x);
    if (magnitude <= limiterKnee)
        return x;
    const float room = limiterCeiling - limiterKnee;
    // The curve leaves the knee with slope 1, so there is no corner; an input of 1.0 gives about
    // 0.945, and copysign restores the sign.
    return std::copysign (limiterKnee + room * std::tanh ((magnitude - limiterKnee) / room), x);
}
