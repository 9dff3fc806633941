#include "tools/convert/NothingHeard.h"

#include "core/shared/ParameterTable.h"
#include "tools/convert/ConverterOptions.h"
#include "tools/files/AudioInput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
double decibelsOf (float level)
{
    return 20.0 * std::log10 (std::max (level, 1.0e-6f));
}

juce::String decibels (float level)
{
    const auto db = decibelsOf (level);
    return (db >= 0.05 ? "+" : "") + juce::String (db, 1) + " dB";
}

// The gate to suggest for a loudest level: 6 dB under it, in whole decibels, within the
// gate's range.
double gateFor (float loudest)
{
    const auto lowest = 20.0 * std::log10 (findParameter (ParameterId::gate)->low);
    return juce::jlimit (lowest, -22.0, std::floor (decibelsOf (loudest)) - 6.0);
}

// Whether that gate lets the loudest level through where the gate used did not.
bool gateHelps (float loudest, float gate)
{
    const auto suggested = gateFor (loudest);
    return suggested < decibelsOf (gate) - 0.05 && suggested <= decibelsOf (loudest);
}

juce::String gateOption (float loudest)
{
    return "--gate " + juce::String ((int) gateFor (loudest)) + "dB";
}
} // namespace

NothingHeard::Levels NothingHeard::measure (juce::AudioFormatReader& reader)
{
    Levels levels;
    const int window = 1024, hop = 256, block = 65536;
    const int channels = (int) juce::jmin (2u, reader.numChannels);
    levels.stereo = channels > 1;
    // The last `window` squares of the mix and of each channel, rings (in double: float
    // samples far beyond full scale have squares no float holds).
    std::array<std::vector<double>, 3> squares;
    for (auto& ring : squares)
        ring.assign ((size_t) window, 0.0);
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
            const float left = buffer.getSample (0, i);
            const float right = channels > 1 ? buffer.getSample (1, i) : left;
            levels.peak = std::max ({ levels.peak, std::abs (left), std::abs (right) });
            const double x[3] = { ((double) left + right) * 0.5, left, right };
            for (size_t k = 0; k < 3; ++k)
            {
                auto& slot = squares[k][(size_t) (count % window)];
                sums[k] += x[k] * x[k] - slot;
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
juce::String NothingHeard::advice (const Levels& levels, const Hearing& hearing)
{
    const juce::String what = hearing.drums ? "no hits heard" : "no notes heard";
    if (levels.peak <= 0.0f)
        return what + ": the input is silent";
    // Dither, or the noise of an empty room: raising it would only make the noise louder.
    if (levels.peak < noiseFloor)
        return what + ": the input is silent apart from noise (it peaks at " + decibels (levels.peak) + "FS, below "
               + decibels (noiseFloor) + "FS)";
    // Its levels mean nothing to the ears that far up: it needs bringing down first.
    if (! hearing.normalized && levels.peak > AudioInput::beyondFullScale)
        return what + ": the input's samples go beyond full scale (it peaks at " + decibels (levels.peak)
               + "FS); try --normalize, which reads them at a peak of -1 dBFS";

    const auto peak = levels.peak * hearing.gain, loudest = levels.loudest * hearing.gain,
               loudestChannel = levels.loudestChannel * hearing.gain;
    auto rms = [] (float level) { return juce::String (level, 4) + " RMS (" + decibels (level) + ")"; };

    // The processor hears the mono mix: a channel inverted against the other cancels it.
    if (levels.stereo && loudestChannel >= hearing.gate && loudest < 0.1f * loudestChannel)
        return what + ": the left and right channels cancel each other in the mono mix that is heard (one of them is "
                      "probably inverted): each reaches " + rms (loudestChannel) + " but their mix only "
               + rms (loudest) + "; invert one channel, or keep one, and convert again";

    // --normalize helps only when it was not given and would raise the input.
    const float raise = hearing.normalized ? 1.0f : ConverterOptions::normalizePeak / peak;
    const bool normalizing = raise > 1.12f;   // 1 dB or more
    auto text = what + ": the input peaks at " + decibels (peak) + "FS";
    if (hearing.drums)
    {
        juce::StringArray remedies;
        if (normalizing)
            remedies.add ("--normalize");
        if (hearing.sensitivity < (float) findParameter (ParameterId::sensitivity)->high)
            remedies.add ("a higher --sensitivity");
        return text + (remedies.isEmpty() ? juce::String ("; no hit stood out from it even at the highest --sensitivity")
                                          : "; try " + remedies.joinIntoString (", or "));
    }

    text << " and its loudest level is " << rms (loudest);
    const auto gateText = juce::String (hearing.gate, 4) + " (" + decibels (hearing.gate) + ")";
    if (loudest < hearing.gate)
    {
        text << ", below the gate " << gateText;
        juce::StringArray remedies;
        const float raised = loudest * raise;
        if (normalizing && raised >= hearing.gate)
            remedies.add ("--normalize");
        if (gateHelps (loudest, hearing.gate))
            remedies.add (gateOption (loudest));
        else if (normalizing && raised < hearing.gate && gateHelps (raised, hearing.gate))
            remedies.add ("--normalize with " + gateOption (raised));
        if (remedies.isEmpty())
            return text + "; it stays below even the lowest gate, " + decibels (findParameter (ParameterId::gate)->low)
                   + (normalizing ? ", at a peak of -1 dBFS" : "");
        return text + "; try " + remedies.joinIntoString (", or ");
    }
    // Quiet, though its loudest moment passes the gate: most of the voice may still lie
    // below it, and --normalize lifts all of it.
    if (normalizing && peak < 0.5f * ConverterOptions::normalizePeak)
        return text + ", above the gate " + gateText + " only at its loudest; try --normalize, which raises the peak to -1 dBFS";
    return text + ", above the gate " + gateText + ", but no steady pitch was found in it; is it a sung melody?";
}
