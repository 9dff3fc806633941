/*
 * Cuts the input into overlapping frames and measures how sharply each one's bands rise over the
 * frame before. A frame whose rise stands out becomes a candidate, known one frame late because
 * the next must show that the peak has passed. judge() then reads the stored levels around it
 * without changing any state, so the caller must pass each hit to acceptHit() before judging the
 * next candidate. Levels are kept for 64 frames, so judging cannot be put off much longer than
 * canJudge() asks.
 */
#include "analysis/VoiceOnsetDetector.h"

#include "analysis/MelTriangles.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
} // namespace

VoiceOnsetDetector::VoiceOnsetDetector()
{
    for (int i = 0; i < windowSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / windowSize));
    buffer.assign (2 * windowSize, 0.0f);
    prepare (44100.0);
}

void VoiceOnsetDetector::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    fillMelTriangles (bands, sampleRate, 60.0f);
    // Times become whole frames, rounded down: at 44.1 kHz, 60 ms is 20 frames and 200 ms is 68.
    minimumGapFrames = (int) (sampleRate * 0.06 / hopSize);
    teachingGapFrames = (int) (sampleRate * 0.18 / hopSize);
    teachingTailFrames = (int) (sampleRate * 0.25 / hopSize);
    tailFrames = (int) (sampleRate * 0.2 / hopSize);
    reset();
}

void VoiceOnsetDetector::reset() noexcept
{
    ring.fill (0.0f);
    previousBands.fill (0.0f);
    strengths.fill (0.0f);
    levels.fill (-120.0f);
    loudestAt.fill (-60.0f);
    writeIndex = 0;
    hopCounter = 0;
    totalSamples = 0;
    frameCount = 0;
    candidateFrame = -1;
    holdFrames = 0;
    strength1 = strength2 = 0.0f;
    // Starting at -60 dB puts the first gate at -80 dB, so very faint noise after a reset is not
    // taken for a hit.
    loudestRecent = -60.0f;
    lastHitFrame = -1;
    lastHitPeak = -120.0f;
}

bool VoiceOnsetDetector::processSample (float x) noexcept
{
    ring[(size_t) writeIndex] = x;
    writeIndex = (writeIndex + 1) % windowSize;
    ++hopCounter;
    ++totalSamples;
    // The input is taken to follow silence (the ring starts zeroed), so that a hit on the
    // first sample is heard rising from it.
    if (hopCounter < hopSize)
        return false;
    hopCounter = 0;
    // Frame numbers only grow, so a changed candidateFrame means a new candidate.
    const int64_t before = candidateFrame;
    analyse();
    return candidateFrame != before;
}

void VoiceOnsetDetector::copyRecent (float* destination, int count) const noexcept
{
    count = std::clamp (count, 0, windowSize);
    for (int i = 0; i < count; ++i)
        destination[i] = ring[(size_t) ((writeIndex - count + i + windowSize) % windowSize)];
}

float VoiceOnsetDetector::levelOf (int64_t frame) const noexcept
{
    // Frames not yet analysed or already overwritten in the ring read as silence.
    return frame < 0 || frame < frameCount - levelHistoryLength || frame >= frameCount
               ? -120.0f
               : levels[(size_t) (frame % levelHistoryLength)];
}

void VoiceOnsetDetector::analyse() noexcept
{
    double energy = 0.0;
    for (int i = 0; i < windowSize; ++i)
    {
        // writeIndex is the oldest sample, so the frame is read in time order. Energy is summed
        // before windowing, which keeps the level a plain RMS.
        const float s = ring[(size_t) ((writeIndex + i) % windowSize)];
        energy += (double) s * s;
        buffer[(size_t) i] = window[(size_t) i] * s;
    }
    std::fill (buffer.begin() + windowSize, buffer.end(), 0.0f);
    fft.performForward (buffer.data());

    const float level = (float) (10.0 * std::log10 (energy / windowSize + 1.0e-12));
    // Jumps up at once and sinks slowly. It is updated before the floor is taken, so a loud frame
    // already raises its own floor.
    loudestRecent = std::max (level, loudestRecent - loudestDecayPerFrame);
    const float floorDb = loudestRecent - floorBelowLoudest;

    std::array<float, windowSize / 2 + 1> magnitude {};
    for (int k = 0; k <= windowSize / 2; ++k)
        magnitude[(size_t) k] = std::sqrt (buffer[(size_t) (2 * k)] * buffer[(size_t) (2 * k)]
                                           + buffer[(size_t) (2 * k + 1)] * buffer[(size_t) (2 * k + 1)]);
    float rise = 0.0f;
    for (int b = 0; b < numBands; ++b)
    {
        float e = 0.0f;
        for (int k = 0; k <= windowSize / 2; ++k)
            e += bands[(size_t) b][(size_t) k] * magnitude[(size_t) k];
        const float bandDb = 10.0f * std::log10 (e * e + 1.0e-10f);
        // The first frame is compared with itself and so has no rise.
        const float previous = frameCount > 0 ? previousBands[(size_t) b] : bandDb;
        // Both levels are lifted to the same floor and falls count as 0. With the floor at -50 dB,
        // a band going from -70 to -40 adds 10 dB, not 30.
        rise += std::max (0.0f, std::max (bandDb, floorDb) - std::max (previous, floorDb));
        previousBands[(size_t) b] = bandDb;
    }
    const float strength = rise / (float) numBands;

    const size_t slot = (size_t) (frameCount % levelHistoryLength);
    levels[slot] = level;
    loudestAt[slot] = loudestRecent;

    // The threshold: the median of the last medianLength strengths (the previous frame's
    // among them) plus a margin of 3 dB at sensitivity 0 down to 1 dB at 1.
    const int known = (int) std::min<int64_t> (frameCount, medianLength);
    float threshold = 0.0f;
    if (known > 0)
    {
        std::copy (strengths.begin(), strengths.begin() + known, sortScratch.begin());
        std::sort (sortScratch.begin(), sortScratch.begin() + known);
        threshold = known % 2 == 1 ? sortScratch[(size_t) known / 2]
                                   : 0.5f * (sortScratch[(size_t) known / 2 - 1] + sortScratch[(size_t) known / 2]);
    }
    // Clamping would let a NaN through, so a sensitivity that is not finite becomes 0.5, a margin
    // of 2 dB.
    const float s = std::clamp (std::isfinite (sensitivity) ? sensitivity : 0.5f, 0.0f, 1.0f);
    threshold += 3.0f - 2.0f * s;

    // Tests the previous frame against its two neighbours. Of two equal strengths in a row the
    // first wins, since it must exceed the one before but only match the one after.
    if (frameCount >= 2 && holdFrames <= 0 && strength1 >= strength && strength1 > strength2 && strength1 > threshold)
    {
        candidateFrame = frameCount - 1;
        // Counted down from this frame on, so candidates are at least 4 frames apart.
        holdFrames = 4;
    }
    --holdFrames;

    // Stored after the test, so a frame's own strength does not raise the threshold in force when
    // it arrives.
    strengths[(size_t) (frameCount % medianLength)] = strength;
    strength2 = strength1;
    strength1 = strength;
    ++frameCount;
}

VoiceOnsetDetector::Verdict VoiceOnsetDetector::judge (int64_t frame, float referenceDb, bool teaching) const noexcept
{
    Verdict verdict;
    float peak = -120.0f;
    for (int64_t f = frame; f < frame + judgeFrames; ++f)
        peak = std::max (peak, levelOf (f));
    float quietestBefore = frame > 0 ? 120.0f : -120.0f;
    // Near the start there may be fewer than 8 earlier frames; those that exist are used.
    for (int64_t f = std::max<int64_t> (0, frame - beforeFrames); f < frame; ++f)
        quietestBefore = std::min (quietestBefore, levelOf (f));
    verdict.peakDb = peak;

    // Takes the loudness as it stood when the candidate was found, one frame after it, so a louder
    // sound arriving before the judgement does not raise the gate.
    float loudest = frame + 1 < frameCount ? loudestAt[(size_t) ((frame + 1) % levelHistoryLength)] : loudestRecent;
    if (std::isfinite (referenceDb))
        loudest = std::max (loudest, referenceDb);
    const float gate = loudest - gateBelowLoudest;

    // Below the gate it is no hit; it is a sound passed over unless it is the tail of the last.
    const bool belowGate = ! (peak > gate);
    verdict.weak = belowGate && ! (lastHitFrame >= 0 && frame - lastHitFrame < tailFrames);
    bool hit = ! belowGate && peak - quietestBefore >= minimumRise;
    if (hit && lastHitFrame >= 0)
    {
        // After a hit at -10 dB at 44.1 kHz, a sound 30 frames later must reach -30 dB. While
        // teaching, 30 frames is too soon at any level, and one 70 frames later must reach -13 dB.
        const int64_t gap = frame - lastHitFrame;
        if (gap < (teaching ? teachingGapFrames : minimumGapFrames))
            hit = false;
        else if (teaching ? gap < teachingTailFrames && peak < lastHitPeak - teachingTailDrop
                          : gap < tailFrames && peak < lastHitPeak - tailDrop)
            hit = false;
    }
    verdict.hit = hit;
    // A peak at the gate gives velocity 60, one 10 dB above it 93, and 20 dB or more gives 127.
    const float above = std::clamp ((peak - gate) / gateBelowLoudest, 0.0f, 1.0f);
    verdict.velocity = std::clamp ((int) (60.0f + 67.0f * above), 1, 127);
    return verdict;
}

void VoiceOnsetDetector::acceptHit (int64_t frame, float peakDb) noexcept
{
    lastHitFrame = frame;
    lastHitPeak = peakDb;
}
