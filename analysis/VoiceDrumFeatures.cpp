/*
 * Turns the first 4096 samples of a hit into one fixed-length feature vector. The constructor
 * builds the windows and the cosine table, which do not depend on the sample rate, and prepare()
 * builds the mel bands, which do, so a new rate must go through it before the next compute(). Both
 * transforms in compute() run in the one scratch buffer, so an instance can serve only one call at
 * a time.
 */
#include "analysis/VoiceDrumFeatures.h"

#include "analysis/MelTriangles.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
} // namespace

VoiceDrumFeatures::VoiceDrumFeatures()
{
    // Periodic Hann windows: the frames overlap and tile the capture.
    for (int i = 0; i < frameLength; ++i)
        frameWindow[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / frameLength));
    for (int i = 0; i < spectrumLength; ++i)
        spectrumWindow[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / spectrumLength));
    // Rows start at c + 1, leaving out the constant term. Each row sums to zero over the bands, so
    // a gain, which adds the same amount to every log band, hardly moves the cepstra.
    for (int c = 0; c < numCepstra; ++c)
        for (int b = 0; b < numMelBands; ++b)
            dct[(size_t) c][(size_t) b] = (float) std::cos (pi * (c + 1) * (b + 0.5) / numMelBands);
    work.assign (2 * spectrumLength, 0.0f);
    prepare (44100.0);
}

void VoiceDrumFeatures::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    fillMelTriangles (melBands, sampleRate, 60.0f);
}

float VoiceDrumFeatures::levelDb (const float* samples, int n) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) samples[i] * samples[i];
    // The added 1e-12 holds silence at -120 dB, and the divisor of at least 1 gives the same for n
    // = 0.
    return (float) (10.0 * std::log10 (sum / std::max (n, 1) + 1.0e-12));
}

VoiceFeatures VoiceDrumFeatures::compute (const float* capture) noexcept
{
    VoiceFeatures features;
    float* buffer = work.data();

    std::array<float, numFrames> levels {};
    for (int f = 0; f < numFrames; ++f)
    {
        const float* frame = capture + f * frameHop;
        for (int i = 0; i < frameLength; ++i)
            buffer[i] = frameWindow[(size_t) i] * frame[i];
        // The last transform left its bins here: bin k sits at 2k and 2k + 1, so they run past the
        // frame's samples.
        std::fill (buffer + frameLength, buffer + 2 * frameLength, 0.0f);
        frameFft.performForward (buffer);

        std::array<float, frameLength / 2 + 1> power {};
        for (int k = 0; k <= frameLength / 2; ++k)
            power[(size_t) k] = buffer[2 * k] * buffer[2 * k] + buffer[2 * k + 1] * buffer[2 * k + 1];
        std::array<float, numMelBands> logBand {};
        for (int b = 0; b < numMelBands; ++b)
        {
            float energy = 0.0f;
            for (int k = 0; k <= frameLength / 2; ++k)
                energy += melBands[(size_t) b][(size_t) k] * power[(size_t) k];
            // The floor keeps an empty band finite, at about -23.
            logBand[(size_t) b] = std::log (energy + 1.0e-10f);
        }
        for (int c = 0; c < numCepstra; ++c)
        {
            float sum = 0.0f;
            for (int b = 0; b < numMelBands; ++b)
                sum += dct[(size_t) c][(size_t) b] * logBand[(size_t) b];
            features[f * numCepstra + c] = sum;
        }
        // Measured on the raw frame, not the windowed copy.
        levels[(size_t) f] = levelDb (frame, frameLength);
    }
    const float loudest = *std::max_element (levels.begin(), levels.end());
    for (int f = 0; f < numFrames; ++f)
        features[levelsAt + f] = levels[(size_t) f] - loudest;

    int crossings = 0;
    // Zero counts as positive, so a run of zeros adds no crossings.
    for (int j = 1; j < spectrumLength / 2; ++j)
        if ((capture[j] >= 0.0f) != (capture[j - 1] >= 0.0f))
            ++crossings;
    features[levelsAt + numFrames] = (float) crossings / (float) (spectrumLength / 2);

    for (int i = 0; i < spectrumLength; ++i)
        buffer[i] = spectrumWindow[(size_t) i] * capture[i];
    std::fill (buffer + spectrumLength, buffer + 2 * spectrumLength, 0.0f);
    spectrumFft.performForward (buffer);
    const float binHz = (float) sampleRate / (float) spectrumLength;
    // Starting just above zero keeps the divisions below defined: silence gives a centroid and
    // shares of 0.
    float total = 1.0e-9f, weighted = 0.0f, low = 0.0f, mid = 0.0f, high = 0.0f;
    for (int k = 0; k <= spectrumLength / 2; ++k)
    {
        const float m = std::sqrt (buffer[2 * k] * buffer[2 * k] + buffer[2 * k + 1] * buffer[2 * k + 1]);
        // At 44.1 kHz bins are about 21.5 Hz apart, so bins 0 to 9 count as low and 10 to 92 as
        // mid.
        const float f = (float) k * binHz;
        total += m;
        weighted += f * m;
        (f < 200.0f ? low : (f < 2000.0f ? mid : high)) += m;
    }
    features[levelsAt + numFrames + 1] = std::log (weighted / total + 1.0f);
    features[levelsAt + numFrames + 2] = low / total;
    features[levelsAt + numFrames + 3] = mid / total;
    features[levelsAt + numFrames + 4] = high / total;
    return features;
}
