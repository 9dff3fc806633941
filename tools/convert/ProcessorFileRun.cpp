#include "tools/convert/ProcessorFileRun.h"

#include "core/plugin/MoonwhisperProcessor.h"
#include "tools/convert/AudioTail.h"
#include "tools/convert/ConversionInputs.h"

#include <algorithm>

juce::String ProcessorFileRun::run (MoonwhisperProcessor& processor, juce::AudioFormatReader& reader, const juce::File& file,
                                    int blockSize, int flushSamples, float gain, const MidiSink& sink,
                                    const ConversionProgress& progress, const AudioSink& audio)
{
    // The written audio is stereo, so the chorus and the ping-pong echo are heard: a mono file
    // is given to the processor on both channels, which it hears as the same mono signal.
    const int channels = (int) reader.numChannels;
    const int busChannels = audio ? 2 : channels;
    const auto set = busChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return "the processor refused a " + set.getDescription() + " layout";

    processor.setRateAndBufferSizeDetails (reader.sampleRate, blockSize);
    processor.prepareToPlay (reader.sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (busChannels, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    const juce::int64 total = reader.lengthInSamples;
    // A plug-in latency (Steady tracking) is run out too, so its last notes come out.
    const juce::int64 end = total + flushSamples + processor.latencyForTracking();
    AudioTail tail (audio, reader.sampleRate);
    const auto cannotWrite = juce::String ("cannot write the audio output");

    for (juce::int64 position = 0; position < end || (audio && ! tail.finished()); position += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, position < end ? end - position : blockSize);
        buffer.setSize (busChannels, n, false, false, true);
        buffer.clear();
        const int fromFile = (int) juce::jlimit<juce::int64> (0, n, total - position);
        if (fromFile > 0 && ! reader.read (&buffer, 0, fromFile, position, true, channels > 1))
            return ConversionInputs::damaged (file);
        if (channels == 1 && busChannels == 2)
            buffer.copyFrom (1, 0, buffer, 0, 0, fromFile);
        if (gain != 1.0f)
            buffer.applyGain (gain);

        processor.reserveTrainingRoom();   // no message loop runs here: teaching needs room
        processor.processBlock (buffer, midi);
        if (audio)
        {
            if (fromFile > 0 && ! audio (buffer, fromFile))
                return cannotWrite;
            if (! tail.add (buffer, fromFile, n - fromFile))
                return cannotWrite;
        }
        if (sink && position < end)
            for (const auto metadata : midi)
                sink (metadata.getMessage(), position + metadata.samplePosition);
        if (progress)
            progress ((double) std::min (position + n, total) / (double) std::max<juce::int64> (total, 1));
    }
    return {};
}
