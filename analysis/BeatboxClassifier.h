#pragma once

#include "analysis/FeatureVector.h"
#include "analysis/Radix2Fft.h"
#include "analysis/TrainingExample.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <mutex>
#include <utility>
#include <vector>

// Decides which of the eight drum pads a beatboxed hit was, from the examples the user
// taught: mel-cepstral and spectral-shape features (see FeatureVector), standardised per
// feature, and a distance-weighted vote of the three nearest examples (k-NN; weights
// 1 / (1 + squared distance), ties to the lower pad).
//
// Sharing the example list between the threads
// ---------------------------------------------
// The audio thread teaches (addExample), classifies (classify) and loads a saved set
// (rebuildFromTree); the message thread counts, clears and saves (countPadExamples,
// clearPadExamples, createTrainingTree). All of them work on the list under one mutex:
//   - the message thread locks it and may wait (briefly: one classification at most);
//   - the audio thread only ever try-locks it. When the message thread holds the list,
//     the audio-thread operation does nothing and says so (classify returns busyPad,
//     addExample and rebuildFromTree return false); the caller keeps the work and tries
//     again later (the hit detector queues the finished capture, the processor keeps the
//     loaded tree pending), so no hit or example is lost and nobody waits.
// Every operation therefore sees the list before or after another one, never halfway.
// The list's capacity (maxExamples) is reserved in prepare(), so the audio thread never
// allocates; a taught hit beyond that capacity is not stored, and a loaded set keeps its
// first maxExamples valid examples.
class BeatboxClassifier
{
public:
    static constexpr int numPads = 8;
    static constexpr int maxExamples = 1024;
    static constexpr int captureLength = 1024;
    static constexpr int numMelFilters = 26;
    static constexpr int numBins = 512;
    static constexpr int busyPad = -2;  // classify: the list was in use, nothing was decided

    BeatboxClassifier();

    // Stores the rate, reserves the list and scratch capacity and builds the mel
    // filterbank. Examples already present stay. Not for the audio thread.
    void prepare (double sampleRate);

    // Features of a capture of 1024 samples. Uses the classifier's work buffers: audio
    // thread (or a single-threaded caller) only.
    FeatureVector computeFeatures (const float* capture) noexcept;

    // Audio thread. Appends {pad, features} unless pad is outside 0..7 or the list is full.
    // Returns false (and changes nothing) when the list is in use by the message thread.
    bool addExample (int pad, const float* capture) noexcept;

    // Audio thread. The pad 0..7 of the capture, -1 when no examples exist, or busyPad when
    // the list is in use by the message thread.
    int classify (const float* capture) noexcept;

    // Audio thread. Replaces the list by the examples of a "BEATBOX_TRAINING" tree, skipping
    // malformed children one by one. Returns false (and changes nothing) when the list is
    // in use by the message thread.
    bool rebuildFromTree (const juce::ValueTree& tree) noexcept;

    // Message thread; these wait for the list.
    int countPadExamples (int pad) const;
    void clearPadExamples (int pad);
    juce::ValueTree createTrainingTree() const;
    int countExamples() const;

    // Holds the list as the message thread does, for a compound operation or a test.
    std::unique_lock<std::mutex> holdExamples() const { return std::unique_lock<std::mutex> (examplesMutex); }

    // Copies taken under the lock, for tests and tools.
    std::vector<TrainingExample> copyExamples() const;
    std::pair<FeatureVector, FeatureVector> copyNormalisation() const;

    const std::array<std::array<float, numBins>, numMelFilters>& getMelFilterbank() const noexcept { return melFilterbank; }
    double getSampleRate() const noexcept { return sampleRate; }

    // The tree the classifier would save after rebuilding from `tree`: the valid examples
    // (at most maxExamples) in order, malformed children left out. Message thread.
    static juce::ValueTree cleanedTrainingTree (const juce::ValueTree& tree);

    // JUCE's base-64 text of the 72 feature bytes, and its non-allocating reader: true only
    // for text that JUCE's MemoryBlock::fromBase64Encoding would decode to exactly 72 bytes.
    static juce::String encodeFeatures (const FeatureVector& features);
    static bool decodeFeatures (const juce::String& text, FeatureVector& features) noexcept;

private:
    // Reads one saved child; false for anything that is not a valid example.
    static bool readExample (const juce::ValueTree& child, TrainingExample& example) noexcept;
    static juce::ValueTree treeOf (const std::vector<TrainingExample>& list);
    void updateNormalisation() noexcept;   // caller holds the list
    int classifyLocked (const FeatureVector& hit) noexcept;

    double sampleRate = 44100.0;
    Radix2Fft fft { 10 };
    std::vector<float> workBuffer;
    std::array<std::array<float, numBins>, numMelFilters> melFilterbank {};
    std::vector<TrainingExample> examples;
    std::vector<float> magnitudes;
    std::vector<std::pair<float, int>> distances;
    FeatureVector featureMean;
    FeatureVector featureStdDev;

    std::array<float, captureLength> hannWindow {};
    std::array<std::array<float, numMelFilters>, 13> dctTable {};

    mutable std::mutex examplesMutex;
};
