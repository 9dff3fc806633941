#include "tools/convert/NothingHeard.h"

#include "tools/convert/ConverterOptions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
juce::String decibels (float level)
{
    return juce::String (20.0 * std::log10 (std::max (level, 1.0e-6f)), 1) + " dB";
}
} // namespace

NothingHeard::Levels NothingHeard::measure (juce::AudioFormatReader& reader, float gain)
{
    Levels levels;
    const int window = 1024, hop = 256, block = 65536;
    const int channels = (int) juce::jmin (2u, reader.numChannels);
    levels.stereo = channels > 1;
    // The last `window` squares of the mix and of each channel, rings.
    std::array<std::vector<float>, 3> squares;
    for (auto& ring : squares)
        ring.assign ((size_t) window, 0.0f);
    std::array<double, 3> sums {};
    juce::AudioBuffer<float> buffer (channels, block);
    juce::int64 count = 0;
    for (juce::int64 position = 0; position < reader.lengthInSamples; position += block)
    {
        const int n = (int) std::min<juce::int64> (block, reader.lengthInSamples - position);
        buffer.clear();
        reader.read (&buffer, 0, n, position, true, channels > 1);
        for (int i = 0; i < n; ++i, ++count)
        {
            const float left = buffer.getSample (0, i) * gain;
            const float right = channels > 1 ? buffer.getSample (1, i) * gain : left;
            levels.peak = std::max ({ levels.peak, std::abs (left), std::abs (right) });
            const float x[3] = { (left + right) * 0.5f, left, right };
            for (size_t k = 0; k < 3; ++k)
            {
                auto& slot = squares[k][(size_t) (count % window)];
                sums[k] += (double) x[k] * x[k] - slot;
                slot = x[k] * x[k];
            }
            if (count + 1 >= window && (count + 1) % hop == 0)
            {
                auto rms = [&] (size_t k) { return (float) std::sqrt (std::max (0.0, sums[k]) / window); };
                levels.loudest = std::max (levels.loudest, rms (0));
                levels.loudestChannel = std::max ({ levels.loudestChannel, rms (1), rms (2) });
            }
        }
    }
    if (count > 0 && count < window)
    {
        auto rms = [&] (size_t k) { return (float) std::sqrt (std::max (0.0, sums[k]) / (double) count); };
        levels.loudest = rms (0);
        levels.loudestChannel = std::max (rms (1), rms (2));
    }
    return levels;
}

// Why nothing was heard, and what to try, from what was measured.
juce::String NothingHeard::advice (const Levels& levels, float gate, bool drums, bool normalized)
{
    const juce::String what = drums ? "no hits heard" : "no notes heard";
    if (levels.peak <= 0.0f)
        return what + ": the input is silent";
    auto rms = [] (float level) { return juce::String (level, 4) + " RMS (" + decibels (level) + ")"; };

    // The processor hears the mono mix: a channel inverted against the other cancels it.
    if (levels.stereo && levels.loudestChannel >= gate && levels.loudest < 0.1f * levels.loudestChannel)
        return what + ": the left and right channels cancel each other in the mono mix that is heard (one of them is "
                      "probably inverted): each reaches " + rms (levels.loudestChannel) + " but their mix only "
               + rms (levels.loudest) + "; invert one channel, or keep one, and convert again";

    auto text = what + ": the input peaks at " + decibels (levels.peak) + "FS";
    const auto tryNormalize = normalized ? juce::String() : juce::String ("--normalize, or ");
    if (drums)
        return text + "; try " + tryNormalize + "a higher --sensitivity";
    text << " and its loudest level is " << rms (levels.loudest);
    if (levels.loudest < gate)
    {
        const double suggested = juce::jlimit (-60.0, -22.0, std::floor (20.0 * std::log10 (std::max (levels.loudest, 1.0e-6f))) - 6.0);
        return text + ", below the gate " + juce::String (gate, 4) + " (" + decibels (gate) + "); try " + tryNormalize
               + "--gate " + juce::String ((int) suggested) + "dB";
    }
    // Quiet, though its loudest moment passes the gate: most of the voice may still lie
    // below it, and --normalize lifts all of it.
    if (! normalized && levels.peak < 0.5f * ConverterOptions::normalizePeak)
        return text + ", above the gate " + juce::String (gate, 4) + " (" + decibels (gate)
               + ") only at its loudest; try --normalize, which raises the peak to -1 dBFS";
    return text + ", above the gate " + juce::String (gate, 4) + " (" + decibels (gate)
           + "), but no steady pitch was found in it; is it a sung melody?";
}
