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
    const double analysisRate = decimator.getAnalysisRate();
    detector.prepare (analysisRate, lowestFrequency, highestFrequency);
    lowestFirstPitch = (float) (analysisRate / (detector.getMaxLag() - 1));
    lowVoiceOn = false;
}

void PitchFrontEnd::useLowVoice (float gate)
{
    lowVoice.prepare (decimator.getAnalysisRate(), lowestFrequency, highestFrequency);
    lowVoiceGate = gate;
    lowVoiceOn = true;
}

PitchResult PitchFrontEnd::analyseWithLowVoice (float x) noexcept
{
    lowVoice.push (x);
    PitchResult result = detector.pushSample (x);
    if (! result.valid)
        return result;

    // A pitch at the very end of the lag range is the range's floor, not the voice's.
    const bool atFloor = result.frequency > 0.0f && result.frequency < 1.05f * lowestFirstPitch;
    if ((result.frequency <= 0.0f || atFloor) && result.level >= lowVoiceGate && lowVoice.isReady())
    {
        const auto deep = lowVoice.analyse();
        if (deep.frequency > 0.0f && deep.frequency < 100.0f)
        {
            result.frequency = deep.frequency;
            result.clarity = deep.clarity;
        }
    }
    return result;
}
