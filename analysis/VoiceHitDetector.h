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
// told apart by how their first 93 ms evolve (VoiceDrumFeatures, VoiceDrumModel), and taught
// only when they are hits (not a breath, not the tail of the last sound, not far weaker than
// what the pad was taught so far).
//
// Each candidate is judged once its first 23 ms have been heard; a hit is then reported on the
// sample that completes its capture (4096 samples from the middle of its analysis frame, kept
// in a history ring), reportDelay samples after its onset. Hits closer together than a capture
// each get their own. Sounds passed over are counted (getPassedOver()).
//
// The example list is the classifier's (shared with the Classic ears); when the message thread
// holds it, a finished hit waits in a small queue, as with the Classic ears. Nothing is
// allocated after prepare().
class VoiceHitDetector
{
public:
    static constexpr int captureLength = VoiceDrumFeatures::captureLength;
    static constexpr int historyLength = 2 * captureLength;   // a power of two
    static constexpr int queueCapacity = 8;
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

    // Sounds passed over since the detector was made: far below the loudest recent sound (or
    // the take), far weaker than the pad's teaching, or far quieter than every taught hit. The
    // second phase or the tail of a hit is part of it, not a sound passed over.
    int getPassedOver() const noexcept { return passedOver.load(); }

private:
    struct Candidate
    {
        int64_t frame = 0;
        int64_t start = 0;   // the sample its capture starts on (before 0: the silence before)
        VoiceOnsetDetector::Verdict verdict;
    };

    // A small ring queue of candidates in time order.
    struct Queue
    {
        std::array<Candidate, queueCapacity> items {};
        int first = 0, count = 0;
        Candidate& front() noexcept { return items[(size_t) first]; }
        bool push (const Candidate& c) noexcept;
        void pop() noexcept;
    };

    struct Pending
    {
        FeatureVector classic;
        VoiceFeatures voice;
        int teachPad = -1;
        int velocity = 100;
    };
    void complete (const Candidate& hit, HitResult& result) noexcept;
    bool resolve (const Pending& hit, HitResult& result) noexcept;

    BeatboxClassifier& classifier;
    VoiceOnsetDetector onsets;
    VoiceDrumFeatures features;
    std::vector<float> history;   // the last historyLength samples
    std::vector<float> capture;
    int64_t total = 0;            // samples heard since the reset
    Queue unjudged, hits;
    std::atomic<int> passedOver { 0 };

    std::array<Pending, queueCapacity> deferred {};
    int deferredStart = 0;
    int deferredCount = 0;
};
