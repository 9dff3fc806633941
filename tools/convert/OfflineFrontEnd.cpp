/*
 * Resamples a recording's mono mix to the analysis rate, runs it through the pitch detector and
 * stores the valid frames. hear has to run first, since settingsFor derives the gate from the
 * stored levels. Notes found in those frames stay in analysis samples until placeOnFileSamples
 * moves them. hear and settingsFor need the same user gate, or frames the final gate would accept
 * may already have been skipped.
 */
#include "tools/convert/OfflineFrontEnd.h"

#include "analysis/PitchFrontEnd.h"
#include "analysis/OfflinePitchDetector.h"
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
    OfflinePitchDetector detector;
    detector.prepare (analysisRate, lowestFrequency, highestFrequency);
    detector.skipBelow (lowestGate (gate));
    frames.clear();
    frames.reserve ((size_t) (resampler.toOutput (total) / 256 + 1));
    // Half a window of silence after the end: the last note is heard by windows that reach
    // past the recording's end, as the notes in its middle are by windows that reach past
    // theirs. (A note at the very start is placed there by the tracker.)
    constexpr int tail = OfflinePitchDetector::windowSize / 2;
    juce::int64 analysed = 0;   // the next analysis sample's position in the recording
    const auto push = [&] (float x)
    {
        const juce::int64 at = analysed++;
        // A frame carries the position of the sample whose arrival produced it, counted on across
        // blocks and through the silent tail.
        if (const auto r = detector.pushSample (x); r.valid)
            frames.push_back ({ r, at });
    };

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
            push (x);
        if (progress)
            progress ((double) (position + n) / (double) std::max<juce::int64> (total, 1) * progressShare);
    }
    for (int i = 0; i < tail; ++i)
        push (0.0f);
    windowSize = OfflinePitchDetector::windowSize;
    return {};
}

float OfflineFrontEnd::userOffsetDb (float gate)
{
    // Twice the default gate gives about +6 dB; the lower bound keeps the logarithm finite for a
    // gate of zero.
    return 20.0f * std::log10 (std::max (gate, 1.0e-9f) / TrackerSettings().gate);
}

float OfflineFrontEnd::lowestGate (float gate)
{
    // The file's loudness is not known while hear runs, so it may skip only what lies under the
    // lowest gate settingsFor can return.
    return std::pow (10.0f, (lowestGateDb + userOffsetDb (gate)) / 20.0f);
}

TrackerSettings OfflineFrontEnd::settingsFor (TrackerSettings settings) const
{
    std::vector<float> levels;
    levels.reserve (frames.size());
    for (const auto& f : frames)
        if (f.level > 0.0f)
            levels.push_back (f.level);
    float loud = 0.0f;
    if (! levels.empty())
    {
        // With 201 levels this is index 200 * 99 / 100 = 198 in sorted order; nth_element puts
        // that one in place without a full sort.
        const auto at = levels.begin() + (std::ptrdiff_t) ((levels.size() - 1) * 99 / 100);
        std::nth_element (levels.begin(), at, levels.end());
        loud = *at;
    }
    const float loudDb = 20.0f * std::log10 (std::max (loud, 1.0e-9f));
    // At the default gate, loud passages at -5 dB give -40 dB, a level of 0.01, while -20 dB would
    // give -55 and is held at -45. settings.gate is still the user's here and is replaced just
    // after.
    const float gateDb = std::max (loudDb - gateBelowLoudDb, lowestGateDb) + userOffsetDb (settings.gate);
    settings.gate = std::pow (10.0f, gateDb / 20.0f);
    settings.minClarity = minConfidence;
    return settings;
}

void OfflineFrontEnd::placeOnFileSamples (std::vector<SegmentedNote>& notes) const
{
    if (resampler.passesThrough())
        return;
    for (auto& note : notes)
    {
        note.start = resampler.toInput (note.start);
        // Keeping at least one sample means the bend range below, start to end - 1, is never
        // empty.
        note.end = std::max (note.start + 1, resampler.toInput (note.end));
        for (auto& bend : note.bends)
            bend.position = std::clamp (resampler.toInput (bend.position), note.start, note.end - 1);
    }
    // Still one voice: a note ends no later than the next one starts.
    for (size_t i = 0; i + 1 < notes.size(); ++i)
        notes[i].end = std::clamp (notes[i].end, notes[i].start + 1, std::max (notes[i].start + 1, notes[i + 1].start));
}
