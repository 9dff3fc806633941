#pragma once

#include "analysis/BeatboxClassifier.h"
#include "analysis/HitResult.h"
#include "analysis/Radix2Fft.h"

#include <array>
#include <cstdint>
#include <vector>

// Finds beatboxed hits in the mono input and classifies (or learns) each one.
//
// Spectral-flux onset detection (Bello et al., "A Tutorial on Onset Detection in Music
// Signals", IEEE TASLP 13(5), 2005): every 128 samples a Hann-windowed 512-sample frame is
// transformed, the rise of its log-compressed magnitudes is summed, and the previous
// frame's flux counts as an onset when it is a local peak above an adaptive threshold
// (median plus a sensitivity-scaled deviation of the last 40 values), the level is above
// a floor and the energy has risen. An onset starts a 1024-sample capture; when it is full
// the capture is classified, or stored as an example of the pad being taught.
//
// When the classifier's example list is held by the message thread at that moment, the
// finished capture waits in a small queue and is resolved by takeDeferredHit() at the
// start of a later block. Nothing is allocated after prepare().
class DrumHitDetector
{
public:
    static constexpr int windowSize = 512;
    static constexpr int hopSize = 128;
    static constexpr int captureLength = 1024;
    static constexpr int historyLength = 40;
    static constexpr int rmsHistoryLength = 12;
    static constexpr int deferredCapacity = 8;

    DrumHitDetector();

    // Stores the rate, clears the histories and stops a capture in progress. The
    // classifier's examples and deferred hits survive. Not for the audio thread.
    void prepare (double sampleRate);

    // Zeroes the ring and every history; leaves the capture and the classifier alone.
    void reset() noexcept;

    // One input sample; a hit is reported on the sample that completes its capture.
    HitResult processSample (float x) noexcept;

    // Resolves the oldest hit whose capture finished while the example list was busy.
    // Returns false when there is none or the list is still busy; otherwise fills `result`
    // (pad -1 when no examples exist, or when a hit to teach found no room) and returns true.
    bool takeDeferredHit (HitResult& result) noexcept;
    int getNumDeferredHits() const noexcept { return deferredCount; }

    bool isCapturing() const noexcept { return captureIndex >= 0; }
    int64_t getTotalSamples() const noexcept { return totalSamples; }

    float sensitivity = 0.5f;   // written by the processor every block
    int teachPad = -1;          // written by the processor every block
    BeatboxClassifier classifier;

    // What the last analysis saw, for tests.
    struct OnsetReport
    {
        bool onset = false;
        float strength = 0.0f;
    };
    OnsetReport getLastReport() const noexcept { return lastReport; }
    float getLastThreshold() const noexcept { return lastThreshold; }
    int getHoldFrames() const noexcept { return holdFrames; }
    int64_t getNumAnalyses() const noexcept { return analysisCount; }

private:
    OnsetReport analyseFrame() noexcept;
    void push (float x) noexcept;
    bool resolve (int pad, const float* capture, int velocity, HitResult& result) noexcept;

    double sampleRate = 44100.0;
    Radix2Fft fft { 9 };
    std::vector<float> ring;
    int writeIndex = 0;
    int hopCounter = 0;
    int64_t totalSamples = 0;
    std::vector<float> frameBuffer;
    std::vector<float> previousLogSpectrum;
    std::vector<float> fluxHistory;
    std::vector<float> sortScratch;
    int fluxHistoryIndex = 0;
    int holdFrames = 0;
    float flux0 = 0.0f, flux1 = 0.0f, flux2 = 0.0f;
    float frameRms = 0.0f;
    std::array<float, rmsHistoryLength> rmsHistory {};
    int rmsHistoryIndex = 0;
    std::vector<float> captureBuffer;
    int captureIndex = -1;
    float onsetStrength = 0.0f;

    std::array<float, windowSize> hannWindow {};
    OnsetReport lastReport;
    float lastThreshold = 0.0f;
    int64_t analysisCount = 0;

    // Finished captures waiting for the example list, oldest first (a ring).
    struct DeferredHit
    {
        std::array<float, captureLength> capture {};
        int teachPad = -1;
        int velocity = 100;
    };
    std::array<DeferredHit, deferredCapacity> deferred {};
    int deferredStart = 0;
    int deferredCount = 0;
};
