#include "tools/convert/OfflineFrontEnd.h"

#include "analysis/Decimator.h"
#include "analysis/PitchDetector.h"
#include "tools/convert/ConversionInputs.h"

#include <algorithm>
#include <cmath>

OfflineFrontEnd::OfflineFrontEnd (double fileRate) : resampler (fileRate, analysisRate)
{
}

juce::String OfflineFrontEnd::hear (juce::AudioFormatReader& reader, const juce::File& file, int blockSize, float gain,
                                    float gate, const ConversionProgress& progress, double progressShare)
{
    const int channels = (int) juce::jlimit (1u, 2u, reader.numChannels);
    const juce::int64 total = reader.lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, blockSize);

    std::vector<float> analysisInput;
    PitchDetector detector;
    detector.prepare (analysisRate, 55.0, 2000.0);
    frames.clear();
    frames.reserve ((size_t) (resampler.toOutput (total) / 256 + 1));
    juce::int64 analysed = 0;   // analysis samples given to the detector

    // Low voices: the detector's 1024-sample window reaches down to about 86 Hz. A second
    // detector at half the analysis rate (a 46 ms window, down to 55 Hz) is asked only when
    // the first heard no pitch, or one at the floor of its range, in a window loud enough to
    // be sung; only a pitch below 100 Hz is taken from it.
    Decimator lowDecimator;
    lowDecimator.prepare (2.0 * analysisRate);
    const float lowestFirstPitch = (float) (analysisRate / (detector.getMaxLag() - 1));
    PitchDetector lowDetector;
    lowDetector.prepare (analysisRate / lowDecimator.getFactor(), 55.0, 2000.0);

    std::vector<float> mono ((size_t) blockSize);
    for (juce::int64 position = 0; position < total; position += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, total - position);
        if (! ConversionInputs::readBlock (reader, buffer, position, n, gain))
            return ConversionInputs::damaged (file);
        const float* left = buffer.getReadPointer (0);
        const float* right = channels > 1 ? buffer.getReadPointer (1) : left;
        for (int i = 0; i < n; ++i)
        {
            const float x = (left[i] + right[i]) * 0.5f;
            mono[(size_t) i] = std::isfinite (x) ? x : 0.0f;
        }
        analysisInput.clear();
        resampler.process (mono.data(), n, analysisInput);
        if (position + n >= total)
            resampler.finish (analysisInput);
        for (const float x : analysisInput)
        {
            const juce::int64 at = analysed++;
            if (float low = 0.0f; lowDecimator.push (x, low))
                lowDetector.storeSample (low);
            const auto r = detector.pushSample (x);
            if (! r.valid)
                continue;
            PitchFrame frame { r, at };
            // A pitch at the very end of the lag range is the range's floor, not the voice's.
            const bool atFloor = r.frequency > 0.0f && r.frequency < 1.05f * lowestFirstPitch;
            if ((r.frequency <= 0.0f || atFloor) && r.level >= gate && lowDetector.getTotalSamples() >= lowDetector.getWindowSize())
            {
                const auto deep = lowDetector.analyse();
                if (deep.frequency > 0.0f && deep.frequency < 100.0f)
                {
                    frame.frequency = deep.frequency;
                    frame.clarity = deep.clarity;
                }
            }
            frames.push_back (frame);
        }
        if (progress)
            progress ((double) (position + n) / (double) std::max<juce::int64> (total, 1) * progressShare);
    }
    windowSize = (int64_t) detector.getWindowSize();
    return {};
}

void OfflineFrontEnd::placeOnFileSamples (std::vector<SegmentedNote>& notes) const
{
    if (resampler.passesThrough())
        return;
    for (auto& note : notes)
    {
        note.start = resampler.toInput (note.start);
        note.end = std::max (note.start + 1, resampler.toInput (note.end));
        for (auto& bend : note.bends)
            bend.position = std::clamp (resampler.toInput (bend.position), note.start, note.end - 1);
    }
    // Still one voice: a note ends no later than the next one starts.
    for (size_t i = 0; i + 1 < notes.size(); ++i)
        notes[i].end = std::clamp (notes[i].end, notes[i].start + 1, std::max (notes[i].start + 1, notes[i + 1].start));
}
