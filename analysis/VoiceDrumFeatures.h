#pragma once

#include "analysis/Radix2Fft.h"
#include "analysis/VoiceFeatures.h"

#include <array>
#include <vector>

// Features of a beatboxed hit that carry how it evolves over its first 4096 samples (93 ms at
// 44.1 kHz): a "ts" and a "k" can share a spectrum on average and still differ in how it
// moves. Six Hann frames of 512 samples, 716 apart, each give twelve mel-frequency cepstral
// coefficients (Davis & Mermelstein, IEEE TASSP 28(4), 1980: c1..c12 of 26 log mel band
// powers, 60 Hz to Nyquist) and a level; the levels are kept relative to the loudest frame,
// so the envelope's shape counts and not the loudness. Then the zero-crossing rate of the
// first 1024 samples, and over the first 2048 the log spectral centroid and the shares of
// magnitude below 200 Hz, from 200 to 2000 Hz and above. Multi-frame cepstra of this kind
// are what Stowell & Plumbley found to separate beatbox sounds better the longer the decision
// waits after the onset ("Delayed decision-making in real-time beatbox percussion
// classification", JNMR 39(3), 2010). On real beatboxing taught from a few hits, waiting 93 ms
// rather than 46 was right on 8 hits more in 100 (measured with bench/accuracy).
//
// Layout: [0, 72) cepstra frame by frame, [72, 78) frame levels in dB re the loudest,
// 78 zero-crossing rate, 79 ln(1 + centroid in Hz), 80..82 the three band shares.
// Allocates in the constructor and prepare(); compute() is allocation-free.
class VoiceDrumFeatures
{
public:
    static constexpr int captureLength = 4096;
    static constexpr int spectrumLength = 2048;
    static constexpr int frameLength = 512;
    static constexpr int numFrames = 6;
    static constexpr int frameHop = (captureLength - frameLength) / (numFrames - 1);   // 716
    static constexpr int numCepstra = 12;
    static constexpr int numMelBands = 26;
    static constexpr int levelsAt = numFrames * numCepstra;

    VoiceDrumFeatures();

    void prepare (double sampleRate);

    // Features of captureLength samples starting at the hit. levelDb is left to the caller.
    VoiceFeatures compute (const float* capture) noexcept;

    // RMS level in dB re full scale of n samples (floor -120 dB).
    static float levelDb (const float* samples, int n) noexcept;

private:
    double sampleRate = 44100.0;
    Radix2Fft frameFft { 9 };
    Radix2Fft spectrumFft { 11 };
    std::vector<float> work;
    std::array<float, frameLength> frameWindow {};
    std::array<float, spectrumLength> spectrumWindow {};
    std::array<std::array<float, frameLength / 2 + 1>, numMelBands> melBands {};
    std::array<std::array<float, numMelBands>, numCepstra> dct {};
};
