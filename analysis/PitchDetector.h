#pragma once

#include "analysis/PitchResult.h"

#include <cstdint>
#include <vector>

// Monophonic pitch detector for the sung melody.
//
// YIN (de Cheveigne & Kawahara, "YIN, a fundamental frequency estimator for speech and
// music", JASA 111(4), 2002) over the last 1024 samples, every 256 samples: the
// difference function is built from an FFT autocorrelation and the energy prefix sums,
// normalised by its cumulative mean, searched for the first dip below 0.15, walked to
// the bottom of the dip and refined with a parabola.
//
// Everything is sized in prepare(); pushSample() and analyse() never allocate.
class PitchDetector
{
public:
    PitchDetector();

    // Sizes and clears everything. The processor passes 55 Hz and 2000 Hz.
    void prepare (double sampleRate, double lowestFrequency, double highestFrequency);

    // Stores one sample; every hopSize samples (once a full window is present) returns
    // an analysis with valid set, otherwise an empty result with valid false.
    PitchResult pushSample (float sample) noexcept;

    // One analysis of the current window.
    PitchResult analyse() noexcept;

    // Iterative radix-2 decimation-in-time transform over separate real and imaginary
    // arrays of length getFftSize(). The twiddles of every stage are the float
    // recurrence w <- w * (cos, sin)(+-2 pi / len) starting at (1, 0), tabulated in
    // prepare() so the butterflies run over contiguous tables. The inverse is scaled
    // by 1 / N; the forward transform is not.
    void fftInPlace (float* real, float* imag, bool inverse) const noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getWindowSize() const noexcept { return windowSize; }
    int getHopSize() const noexcept { return hopSize; }
    int getMinLag() const noexcept { return minLag; }
    int getMaxLag() const noexcept { return maxLag; }
    int getCorrelationLength() const noexcept { return correlationLength; }
    int getFftSize() const noexcept { return fftSize; }
    int64_t getTotalSamples() const noexcept { return totalSamples; }

    // The normalised difference function of the last analysis (maxLag values).
    const std::vector<float>& getDifference() const noexcept { return difference; }
    // The autocorrelation r(lag) of the last analysis (maxLag values).
    const std::vector<float>& getCorrelation() const noexcept { return correlation; }

private:
    void computeCorrelation() noexcept;
    void buildFftTables();

    double sampleRate = 44100.0;
    int windowSize = 1024;
    int hopSize = 256;
    int minLag = 2;
    int maxLag = 512;
    std::vector<float> ring;
    int writeIndex = 0;
    int hopCounter = 0;
    int64_t totalSamples = 0;
    std::vector<float> frame;
    std::vector<float> difference;
    int correlationLength = 512;
    int fftSize = 2048;
    std::vector<float> aReal, aImag;
    std::vector<float> bReal, bImag;
    std::vector<float> correlation;
    std::vector<double> energyPrefix;

    // Transform tables: the bit-reversal swap pairs, and per stage the len / 2 twiddles
    // (stage len starts at offset len / 2 - 1), for the forward and the inverse sign.
    std::vector<uint32_t> swapPairs;
    std::vector<float> twiddleForwardRe, twiddleForwardIm;
    std::vector<float> twiddleInverseRe, twiddleInverseIm;
};
