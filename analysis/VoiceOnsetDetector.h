#pragma once

#include "analysis/Radix2Fft.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Finds the onsets of beatboxed sounds in a voice, and judges each one once its first 23 ms
// have been heard.
//
// Candidates: every 128 samples a Hann-windowed 512-sample frame is split into 24 mel bands;
// the onset strength is the mean rise of the bands' levels (dB) over the previous frame, each
// level floored 30 dB below the loudest recent sound so that room noise and breath cannot
// rise (a band-wise log-energy flux; Klapuri, "Sound onset detection by applying
// psychoacoustic knowledge", ICASSP 1999; Bello et al., IEEE TSAP 13(5), 2005). A frame whose
// strength peaks above the median of the last 20 plus a margin set by the sensitivity is a
// candidate (the adaptive threshold of Bello et al.).
//
// Judging a candidate (judge(), 8 frames later): a voice is not a drum kit. A sound's second
// phase ("p-ff", "b-oom") or the hiss of a "ts" must not fire again, and neither may a breath
// or a smack of the lips. A candidate is a hit when
//   - its loudest frame in the next 23 ms reaches within 20 dB of the loudest recent sound
//     (a level that decays 7 dB a second) or of a given reference;
//   - it rose at least 6 dB above the quietest of the 8 frames before it (a steady hiss,
//     however it wobbles, does not);
//   - it comes at least 60 ms after the last hit, and if within 200 ms of it, is no more
//     than 20 dB weaker than that hit (the tail of a sound is not a new one). While a pad is
//     taught, hits come one at a time and alike: at least 180 ms apart, and within 250 ms of
//     the last a sound must be about as loud (3 dB) to count, so that the second phase of a
//     sound is not learnt as a hit of its own.
// Nothing is allocated after prepare().
class VoiceOnsetDetector
{
public:
    static constexpr int windowSize = 512;
    static constexpr int hopSize = 128;
    static constexpr int numBands = 24;
    static constexpr int medianLength = 20;
    static constexpr int levelHistoryLength = 64;
    static constexpr int judgeFrames = 8;       // frames heard after a candidate before judging it
    static constexpr int beforeFrames = 8;      // frames before a candidate its rise is measured from
    static constexpr float floorBelowLoudest = 30.0f;
    static constexpr float gateBelowLoudest = 20.0f;
    static constexpr float minimumRise = 6.0f;
    static constexpr float tailDrop = 20.0f;
    static constexpr float teachingTailDrop = 3.0f;
    static constexpr float loudestDecayPerFrame = 0.02f;

    VoiceOnsetDetector();

    void prepare (double sampleRate);
    void reset() noexcept;

    // One sample. True when it completed an analysis that found a candidate: the previous
    // frame, whose window is centred candidateDelay() samples before this sample. A frame is
    // analysed every 128 samples from the first, over the last 512 (zeros before the input).
    bool processSample (float x) noexcept;

    static constexpr int candidateDelay() noexcept { return windowSize - 1 - windowSize / 2 + hopSize; }   // 383

    // The frame number of the last candidate, and of the last analysed frame.
    int64_t getCandidateFrame() const noexcept { return candidateFrame; }
    int64_t getFrameCount() const noexcept { return frameCount; }

    // Copies the most recent `count` samples (at most windowSize), oldest first.
    void copyRecent (float* destination, int count) const noexcept;

    struct Verdict
    {
        bool hit = false;
        bool weak = false;         // a sound of its own far below the loudest recent one (not a tail)
        float peakDb = -120.0f;    // the candidate's loudest frame
        int velocity = 100;        // 60..127 for a hit
    };

    // Judges a candidate once judgeFrames frames after it have been analysed.
    // referenceDb: a level the gate also counts as the loudest recent sound (NaN: none).
    Verdict judge (int64_t frame, float referenceDb, bool teaching = false) const noexcept;

    // Records a hit, for the re-trigger guard of later candidates.
    void acceptHit (int64_t frame, float peakDb) noexcept;

    // Whether `frame` has been followed by judgeFrames analysed frames.
    bool canJudge (int64_t frame) const noexcept { return frameCount - 1 >= frame + judgeFrames; }

    float sensitivity = 0.5f;   // written by the owner; used clamped to 0..1

private:
    void analyse() noexcept;
    float levelOf (int64_t frame) const noexcept;

    double sampleRate = 44100.0;
    Radix2Fft fft { 9 };
    std::vector<float> buffer;
    std::array<float, windowSize> ring {};
    std::array<float, windowSize> window {};
    std::array<std::array<float, windowSize / 2 + 1>, numBands> bands {};
    std::array<float, numBands> previousBands {};
    std::array<float, medianLength> strengths {};
    std::array<float, medianLength> sortScratch {};
    std::array<float, levelHistoryLength> levels {};
    std::array<float, levelHistoryLength> loudestAt {};
    int writeIndex = 0;
    int hopCounter = 0;
    int64_t totalSamples = 0;
    int64_t frameCount = 0;
    int64_t candidateFrame = -1;
    int holdFrames = 0;
    float strength1 = 0.0f, strength2 = 0.0f;   // the previous and the second previous frame
    float loudestRecent = -120.0f;
    int64_t lastHitFrame = -1;
    float lastHitPeak = -120.0f;
    int minimumGapFrames = 20, tailFrames = 68, teachingGapFrames = 62, teachingTailFrames = 86;
};
