/*
 * Passes audio on to a sink but holds back quiet stretches until it is known whether sound
 * follows. Louder audio releases the held samples first, keeping the order and timing; a long
 * enough quiet run is dropped instead.
 */
#include "tools/convert/AudioTail.h"

AudioTail::AudioTail (const AudioSink& sinkToUse, double sampleRate)
    : sink (sinkToUse),
      quietLimit ((juce::int64) (tailQuietSeconds * sampleRate)),
      maxLength ((juce::int64) (tailMaxSeconds * sampleRate))
{
}

bool AudioTail::add (const juce::AudioBuffer<float>& block, int start, int n)
{
    if (finished() || n <= 0)
        return true;
    length += n;
    const int channels = block.getNumChannels();
    if (held.getNumChannels() != channels)
        held.setSize (channels, 0);
    // The peak covers all channels, so one loud channel makes the whole stretch count as sound.
    if (block.getMagnitude (start, n) < tailFloor)
    {
        quietFor += n;
        const int at = held.getNumSamples();
        held.setSize (channels, at + n, true, false, true);
        for (int ch = 0; ch < channels; ++ch)
            held.copyFrom (ch, at, block, ch, start, n);
        if (quietFor >= quietLimit)
            held.setSize (channels, 0);
        return true;
    }
    quietFor = 0;
    if (held.getNumSamples() > 0 && ! sink (held, held.getNumSamples()))
        return false;
    held.setSize (channels, 0);
    // The sink takes no start position, so the stretch is copied to begin at sample 0.
    juce::AudioBuffer<float> part (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        part.copyFrom (ch, 0, block, ch, start, n);
    return sink (part, n);
}
