#include "tools/convert/OfflineFrontEnd.h"

#include "analysis/PitchFrontEnd.h"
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
    PitchFrontEnd frontEnd;
    frontEnd.prepare (analysisRate);
    frontEnd.useLowVoice (gate);
    frames.clear();
    frames.reserve ((size_t) (resampler.toOutput (total) / 256 + 1));
    juce::int64 analysed = 0;   // analysis samples given to the detector

    std::vector<float> mono ((size_t) blockSize);
    for (juce::int64 position = 0; position < total; position += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, total - position);
        if (! ConversionInputs::readBlock (reader, buffer, position, n, gain))
            return ConversionInputs::damaged (file);
        PitchFrontEnd::mixToMono (buffer.getReadPointer (0), channels > 1 ? buffer.getReadPointer (1) : nullptr, n,
                                  mono.data());
        analysisInput.clear();
        resampler.process (mono.data(), n, analysisInput);
        if (position + n >= total)
            resampler.finish (analysisInput);
        for (const float x : analysisInput)
        {
            const juce::int64 at = analysed++;
            if (const auto r = frontEnd.analyse (x); r.valid)
                frames.push_back ({ r, at });
        }
        if (progress)
            progress ((double) (position + n) / (double) std::max<juce::int64> (total, 1) * progressShare);
    }
    windowSize = (int64_t) frontEnd.getDetector().getWindowSize();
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
