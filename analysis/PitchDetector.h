#pragma once

#include "analysis/PitchResult.h"
#include "analysis/Radix2Fft.h"

#include <cstddef>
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

    // Sizes and clears everything. The processor passes 55 Hz and 2000 Hz and keeps the
    // 1024-sample window; the converter's offline analysis asks for 2048 samples (a power of
    // two), where the lags reach up to half the window.
    void prepare (double sampleRate, double lowestFrequency, double highestFrequency, int window = 1024);

    // Stores one sample; every hopSize samples (once a full window is present) returns
    // an analysis with valid set, otherwise an empty result with valid false.
    PitchResult pushSample (float sample) noexcept
    {
        ring[(size_t) writeIndex] = sample;
        writeIndex = writeIndex + 1 == windowSize ? 0 : writeIndex + 1;
        ++totalSamples;
        ++hopCounter;
        if (hopCounter >= hopSize && totalSamples >= windowSize)
        {
            hopCounter = 0;
            return analyse();
        }
        return {};
    }

    // One analysis of the current window.
    PitchResult analyse() noexcept;

    // Windows quieter than this (RMS) are left unanalysed: their results carry the level
    // only. 1e-5 unless set (after prepare(), which keeps it).
    void setQuietestAnalysed (float level) noexcept { quietestAnalysed = (double) level; }

    // Stores one sample without analysing, for a caller that analyses only when it needs to.
    void storeSample (float sample) noexcept;

    // The radix-2 transform of getFftSize() points over separate real and imaginary
    // arrays (see Radix2Fft); the inverse is scaled by 1 / N.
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
    std::vector<float> reversedHead;   // the first correlationLength samples of frame, last first
    std::vector<float> difference;
    int correlationLength = 512;
    double quietestAnalysed = 1.0e-5;
    int fftSize = 2048;
    std::vector<float> aReal, aImag;
    std::vector<float> bReal, bImag;
    std::vector<float> correlation;
    std::vector<double> energyPrefix;
    std::vector<double> runningSums;   // of the difference function, for its normalisation

    Radix2Fft fft { 11 };
};
