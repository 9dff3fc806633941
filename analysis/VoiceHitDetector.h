#pragma once

#include "analysis/BeatboxClassifier.h"
#include "analysis/HitResult.h"
#include "analysis/VoiceDrumFeatures.h"
#include "analysis/VoiceOnsetDetector.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

// The Voice ears: hits found by a detector made for vocal percussion (VoiceOnsetDetector),
// told apart by how their first 46 ms evolve (VoiceDrumFeatures, VoiceDrumModel), and taught
// only when they are hits (not a breath, not the tail of the last sound, not far weaker than
// what the pad was taught so far).
//
// A candidate starts a capture of 2048 samples at the middle of its analysis frame (the first
// 384 come from the detector's ring). Its first 23 ms decide whether it is a hit; a second
// candidate that turns up before then takes over the capture if the first is passed over. A
// hit is reported on the sample that completes its capture, 2047 samples after its onset.
// Sounds passed over are counted (getPassedOver()).
//
// The example list is the classifier's (shared with the Classic ears); when the message thread
// holds it, a finished hit waits in a small queue, as with the Classic ears. Nothing is
// allocated after prepare().
class VoiceHitDetector
{
public:
    static constexpr int captureLength = VoiceDrumFeatures::captureLength;
    static constexpr int deferredCapacity = 8;
    // From the onset (the middle of its frame) to the sample that reports the hit.
    static constexpr int reportDelay = captureLength - 1;

    explicit VoiceHitDetector (BeatboxClassifier& classifier);

    void prepare (double sampleRate);
    void reset() noexcept;

    HitResult processSample (float x) noexcept;
    bool takeDeferredHit (HitResult& result) noexcept;

    float sensitivity = 0.5f;   // written by the processor every block
    int teachPad = -1;          // written by the processor every block
    // A level (dB re full scale) the gate counts as the loudest recent sound: a whole take's
    // loudest hits, when the converter teaches from one. NaN: none.
    float referenceDb = std::numeric_limits<float>::quiet_NaN();

    // Sounds judged not to be hits (or not to teach) since the last reset of the count.
    int getPassedOver() const noexcept { return passedOver.load(); }
    void resetPassedOver() noexcept { passedOver.store (0); }

    bool isCapturing() const noexcept { return captureIndex >= 0; }
    const VoiceOnsetDetector& getOnsetDetector() const noexcept { return onsets; }

private:
    struct Pending
    {
        FeatureVector classic;
        VoiceFeatures voice;
        int teachPad = -1;
        int velocity = 100;
    };
    void complete (HitResult& result) noexcept;
    bool resolve (const Pending& hit, HitResult& result) noexcept;

    BeatboxClassifier& classifier;
    VoiceOnsetDetector onsets;
    VoiceDrumFeatures features;
    std::vector<float> capture;
    int captureIndex = -1;
    int64_t captureFrame = -1;   // the candidate the capture belongs to
    int64_t nextFrame = -1;      // a later candidate waiting for the first one's verdict
    bool judged = false;
    VoiceOnsetDetector::Verdict verdict;
    std::atomic<int> passedOver { 0 };

    std::array<Pending, deferredCapacity> deferred {};
    int deferredStart = 0;
    int deferredCount = 0;
};
