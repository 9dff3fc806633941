#pragma once

#include <array>

// Brings a high host sample rate down to the rate the detectors were designed for, so that
// the pitch and drum analyses hear the same at 96 or 192 kHz as at 44.1 or 48 kHz.
//
// The factor is the largest power of two that keeps the analysis rate at or above 44.1 kHz,
// and applies only above 50 kHz: 88.2 and 96 kHz are halved, 176.4 and 192 kHz quartered,
// 352.8 and 384 kHz divided by eight; at 50 kHz and below the signal passes unchanged.
// Each halving is a 63-tap half-band FIR (Kaiser window, beta 9; Vaidyanathan, "Multirate
// Systems and Filter Banks", 1993, ch. 4.6): flat to 0.2 of its input rate (within
// 0.001 dB), at least 90 dB down from 0.3 of it, so nothing aliases below 0.2 of the
// analysis rate. Half of its taps are zero, and only every second output is computed.
//
// Delay: 31 samples per stage at that stage's input rate, 31 x (factor - 1) host samples in
// all: 0.32 ms at 96 kHz, 0.48 ms at 192 kHz, 0.57 ms at 384 kHz.
//
// Plain arrays, no allocation anywhere; prepare() is for the message thread, push() for
// the audio thread.
class Decimator
{
public:
    static constexpr int taps = 63;
    static constexpr int maxStages = 5;   // factor 32 at most

    Decimator();

    // The factor used at this host rate (1, 2, 4, ...).
    static int factorFor (double hostSampleRate) noexcept;

    // Chooses the factor for the rate and clears the filters' history.
    void prepare (double hostSampleRate) noexcept;
    void reset() noexcept;

    // One host-rate sample in; returns true, with `out` set, on every factor-th sample.
    // With factor 1 every sample comes out unchanged.
    bool push (float x, float& out) noexcept;

    int getFactor() const noexcept { return factor; }
    double getAnalysisRate() const noexcept { return analysisRate; }
    // Group delay of the whole cascade, in host samples.
    int getDelaySamples() const noexcept { return (taps / 2) * (factor - 1); }

    // The half-band filter's taps, for tests.
    const std::array<float, taps>& getCoefficients() const noexcept { return coefficients; }

private:
    struct Stage
    {
        std::array<float, 2 * taps> history {};   // each sample stored twice: the window is contiguous
        int writeIndex = 0;
        bool outputDue = false;
    };

    bool pushStage (Stage& stage, float x, float& out) const noexcept;

    std::array<float, taps> coefficients {};
    std::array<Stage, maxStages> stages {};
    int numStages = 0;
    int factor = 1;
    double analysisRate = 44100.0;
};
