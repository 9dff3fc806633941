/*
 * Mixes a block to mono and sizes the decimator and the pitch detector behind it.
 */
#include "analysis/PitchFrontEnd.h"

void PitchFrontEnd::mixToMono (const float* left, const float* right, int numSamples, float* mono) noexcept
{
    if (left == nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
            mono[i] = 0.0f;
        return;
    }
    if (right == nullptr)
        right = left;
    for (int i = 0; i < numSamples; ++i)
        mono[i] = mix (left[i], right[i]);
}

void PitchFrontEnd::prepare (double hostSampleRate)
{
    decimator.prepare (hostSampleRate);
    // The decimator has to be prepared first, since the detector is sized for the rate it reports.
    detector.prepare (decimator.getAnalysisRate(), lowestFrequency, highestFrequency);
}
