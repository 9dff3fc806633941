#pragma once

#include "analysis/FeatureVector.h"
#include "analysis/Radix2Fft.h"
#include "analysis/TrainingExample.h"
#include "analysis/VoiceDrumModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

// Decides which of the eight drum pads a beatboxed hit was, from the examples the user
// taught: mel-cepstral and spectral-shape features (see FeatureVector), standardised per
// feature, and a distance-weighted vote of the three nearest examples (k-NN; weights
// 1 / (1 + squared distance), ties to the lower pad).
//
// The Voice ears
// --------------
// Hits taught with the Voice ears keep their Voice features too (saved as a third property,
// "v", which a reader that knows only "pad" and "f" passes over). The Voice ears classify
// with those examples alone (VoiceDrumModel), and count them apart.
//
// Sharing the example list between the threads
// ---------------------------------------------
// The audio thread teaches (addExample), classifies (classify) and loads a saved set
// (rebuildFromTree); the message thread counts, clears, saves and makes room
// (countPadExamples, clearPadExamples, createTrainingTree, reserveRoom). All of them work
// on the list under one mutex, except the counts, which are atomics kept with the list:
//   - the message thread locks it and may wait (briefly: one classification at most);
//   - the audio thread only ever try-locks it. When the message thread holds the list,
//     the audio-thread operation does nothing and says so (classify returns busyPad,
//     addExample returns busy, rebuildFromTree false); the caller keeps the work and tries
//     again later (the hit detector queues the finished capture, the processor keeps the
//     loaded tree pending), so no hit or example is lost and nobody waits.
// Every operation therefore sees the list before or after another one, never halfway.
//
// Room for examples
// -----------------
// The audio thread never allocates, so it only stores into capacity the message thread has
// reserved: prepare() reserves 2 x minimumFreeRoom, and reserveRoom() (the processor calls
// it from a timer, and before handing over a loaded set) grows the list, under the mutex,
// whenever fewer than minimumFreeRoom free places are left. There is no limit on the
// number of examples. Should a teacher still outrun the growth, a taught hit that finds
// no room is refused (not stored, and not reported as taught); a loaded set that does not
// fit stays pending and asks for the room it needs, which the next reserveRoom() makes.
class BeatboxClassifier
{
public:
    static constexpr int numPads = 8;
    // Free places kept ahead of the teacher. The fastest teacher stores one example per
    // capture plus the detector's hold (at least 1536 samples at an analysis rate of at
    // most 50 kHz: about 33 a second), and the room is checked every 50 ms: 1024 places
    // last through a message thread stalled for half a minute, or a host rendering some
    // hundreds of times faster than real time.
    static constexpr int minimumFreeRoom = 1024;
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

    enum class Teaching
    {
        stored,    // appended to the list
        busy,      // the message thread holds the list: nothing changed, try again later
        refused,   // pad outside 0..7, or no reserved room left: nothing changed
        tooWeak    // Voice teaching: far weaker than the pad's loudest taught hit, not stored
    };

    // Audio thread. Appends {pad, features} into the reserved room.
    Teaching addExample (int pad, const float* capture) noexcept;

    // Audio thread. The pad 0..7 of the capture, -1 when no examples exist, or busyPad when
    // the list is in use by the message thread.
    int classify (const float* capture) noexcept;

    // Audio thread. Teaching with the Voice ears: appends {pad, classic, voice} unless the hit
    // is more than VoiceDrumModel::teachingMarginDb weaker than the pad's loudest taught hit.
    Teaching addVoiceExample (int pad, const FeatureVector& classic, const VoiceFeatures& voice) noexcept;

    // Audio thread. The pad of a hit heard with the Voice ears, -1 when no Voice examples
    // exist, busyPad as classify(), or tooQuietPad when the hit is more than
    // VoiceDrumModel::hearingMarginDb quieter than the quietest taught hit.
    static constexpr int tooQuietPad = -3;
    int classifyVoice (const VoiceFeatures& hit) noexcept;

    // Audio thread. Replaces the list by the examples of a "BEATBOX_TRAINING" tree, skipping
    // malformed children one by one. Returns false (and changes nothing) when the list is
    // in use by the message thread, or when the valid examples do not fit in the reserved
    // room; then the next reserveRoom() makes room for them.
    bool rebuildFromTree (const juce::ValueTree& tree) noexcept;

    // Message thread. Keeps room for `count` examples (at least those stored, and those of
    // a loaded set that did not fit) plus minimumFreeRoom more, growing the list under the
    // mutex when there is less. Without growth to do it takes no lock.
    void reserveRoom (int count = 0);

    // Any thread, without waiting: the reserved room, the examples stored.
    int getRoom() const noexcept { return roomForExamples.load(); }
    int countExamples() const noexcept { return storedExamples.load(); }
    int countPadExamples (int pad) const noexcept;
    int countVoicePadExamples (int pad) const noexcept;
    int countVoiceExamples() const noexcept { return storedVoiceExamples.load(); }

    // Message thread; these wait for the list.
    void clearPadExamples (int pad);
    juce::ValueTree createTrainingTree() const;

    // Holds the list as the message thread does, for a compound operation or a test.
    std::unique_lock<std::mutex> holdExamples() const { return std::unique_lock<std::mutex> (examplesMutex); }

    // Copies taken under the lock, for tests and tools.
    std::vector<TrainingExample> copyExamples() const;
    std::pair<FeatureVector, FeatureVector> copyNormalisation() const;

    const std::array<std::array<float, numBins>, numMelFilters>& getMelFilterbank() const noexcept { return melFilterbank; }
    double getSampleRate() const noexcept { return sampleRate; }

    // The tree the classifier would save after rebuilding from `tree`: the valid examples
    // in order, malformed children left out. Message thread.
    static juce::ValueTree cleanedTrainingTree (const juce::ValueTree& tree);

    // JUCE's base-64 text of the 72 feature bytes, and its non-allocating reader: true only
    // for text that JUCE's MemoryBlock::fromBase64Encoding would decode to exactly 72 bytes.
    static juce::String encodeFeatures (const FeatureVector& features);
    static juce::String encodeVoice (const VoiceFeatures& voice);
    static bool decodeVoice (const juce::String& text, VoiceFeatures& voice) noexcept;
    static bool decodeFeatures (const juce::String& text, FeatureVector& features) noexcept;

private:
    // Reads one saved child; false for anything that is not a valid example.
    // The example's Voice features, when it has them, go to `voice` (example.voiced set).
    static bool readExample (const juce::ValueTree& child, TrainingExample& example, VoiceFeatures& voice) noexcept;
    static juce::ValueTree treeOf (const std::vector<TrainingExample>& list, const std::vector<VoiceExample>& voices);
    void updateNormalisation() noexcept;   // caller holds the list
    void updateCounts() noexcept;          // caller holds the list
    void updateVoice() noexcept;           // caller holds the list
    void growRoom (size_t capacity);       // caller holds the list; message thread
    int classifyLocked (const FeatureVector& hit) noexcept;

    double sampleRate = 44100.0;
    Radix2Fft fft { 10 };
    std::vector<float> workBuffer;
    std::array<std::array<float, numBins>, numMelFilters> melFilterbank {};
    std::vector<TrainingExample> examples;            // capacity grown by growRoom only
    std::vector<VoiceExample> voiceExamples;          // of the voiced examples, in their order; same capacity
    std::vector<float> magnitudes;
    std::vector<std::pair<float, int>> distances;    // capacity never below the list's
    FeatureVector featureMean;
    FeatureVector featureStdDev;
    VoiceDrumModel voiceModel;

    std::array<float, captureLength> hannWindow {};
    std::array<std::array<float, numMelFilters>, 13> dctTable {};

    mutable std::mutex examplesMutex;

    // Kept with the list (written under the mutex), read without it.
    std::atomic<int> roomForExamples { 0 };   // the list's capacity
    std::atomic<int> storedExamples { 0 };    // the list's size
    std::atomic<int> roomWanted { 0 };        // a loaded set that did not fit, 0 none
    std::array<std::atomic<int>, numPads> padCounts {};
    std::array<std::atomic<int>, numPads> voicePadCounts {};
    std::atomic<int> storedVoiceExamples { 0 };
};
