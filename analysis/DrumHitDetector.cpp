/*
 * Each sample enters a 512-sample ring, and every 128 samples analyseFrame() reduces the ring to
 * one flux value and decides whether the frame before was an onset. When no capture is running, an
 * onset makes processSample() start one; once full, it goes through resolve() or joins the queue
 * that takeDeferredHit() drains. analyseFrame() carries flux, level and hold state from call to
 * call, so it also runs during captures to keep those histories unbroken.
 */
#include "analysis/DrumHitDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float pi = 3.14159265358979323846f;
}

DrumHitDetector::DrumHitDetector()
{
    // The divisor 511 is windowSize - 1, which makes the window symmetric with both end samples
    // weighted zero.
    for (int i = 0; i < windowSize; ++i)
        hannWindow[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * pi * (float) i / 511.0f);
    prepare (44100.0);
}

void DrumHitDetector::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    ring.assign (windowSize, 0.0f);
    frameBuffer.assign (2 * windowSize, 0.0f);
    previousLogSpectrum.assign (windowSize / 2, 0.0f);
    fluxHistory.assign (historyLength, 0.0f);
    sortScratch.assign (historyLength, 0.0f);
    reset();
    classifier.prepare (newSampleRate);
    captureBuffer.assign (captureLength, 0.0f);
    reset();
    // reset() does not touch a capture in progress, so it is ended here; otherwise it would finish
    // with zeros from the cleared buffer followed by new samples.
    captureIndex = -1;
    onsetStrength = 0.0f;
}

void DrumHitDetector::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (previousLogSpectrum.begin(), previousLogSpectrum.end(), 0.0f);
    std::fill (fluxHistory.begin(), fluxHistory.end(), 0.0f);
    rmsHistory.fill (0.0f);
    writeIndex = 0;
    hopCounter = 0;
    totalSamples = 0;
    fluxHistoryIndex = 0;
    holdFrames = 0;
    flux0 = flux1 = flux2 = 0.0f;
    frameRms = 0.0f;
    rmsHistoryIndex = 0;
}

void DrumHitDetector::push (float x) noexcept
{
    ring[(size_t) writeIndex] = x;
    writeIndex = (writeIndex + 1) % windowSize;
    ++hopCounter;
    ++totalSamples;
}

HitResult DrumHitDetector::processSample (float x) noexcept
{
    HitResult result;

    if (captureIndex < 0)
    {
        push (x);
        // totalSamples holds back the first analysis until the ring is full: it comes at sample
        // 512, then at 640, 768 and so on.
        if (hopCounter >= hopSize && totalSamples >= windowSize)
        {
            hopCounter = 0;
            const auto report = analyseFrame();
            if (report.onset)
            {
                onsetStrength = report.strength;
                captureBuffer[0] = x;
                captureIndex = 1;
            }
        }
        return result;
    }

    captureBuffer[(size_t) captureIndex] = x;
    if (++captureIndex >= captureLength)
    {
        captureIndex = -1;
        const float loudness = std::min (onsetStrength * 0.4f, 1.0f);
        // Strength 1.0 gives loudness 0.4 and 0.4 * 67 + 60 = 86.8, cut to 86; from strength 2.5
        // upwards the velocity stays at 127.
        const int velocity = std::clamp ((int) (loudness * 67.0f + 60.0f), 1, 127);

        // Hits keep their order: while older ones wait, a new one waits behind them.
        if (deferredCount > 0 || ! resolve (teachPad, captureBuffer.data(), velocity, result))
        {
            // With all eight slots taken, the new hit is dropped and the older ones stay.
            if (deferredCount < deferredCapacity)
            {
                auto& slot = deferred[(size_t) ((deferredStart + deferredCount) % deferredCapacity)];
                std::copy (captureBuffer.begin(), captureBuffer.end(), slot.capture.begin());
                // The pad is kept with the hit because teachPad may have changed by the time it is
                // resolved.
                slot.teachPad = teachPad;
                slot.velocity = velocity;
                ++deferredCount;
            }
            result = {};
        }
    }

    // The analysis keeps running during a capture; its report cannot start another one.
    push (x);
    if (hopCounter >= hopSize && totalSamples >= windowSize)
    {
        hopCounter = 0;
        analyseFrame();
    }
    return result;
}

// False means the example list was busy: result is untouched and the same capture can be tried
// again. True is final, even with pad -1, so the caller must not retry.
bool DrumHitDetector::resolve (int pad, const float* capture, int velocity, HitResult& result) noexcept
{
    if (pad >= 0)
    {
        switch (classifier.addExample (pad, capture))
        {
            case BeatboxClassifier::Teaching::busy:
                return false;
            case BeatboxClassifier::Teaching::refused:
            case BeatboxClassifier::Teaching::tooWeak:
                // Not stored, so not a taught hit: nothing to report.
                result = {};
                return true;
            case BeatboxClassifier::Teaching::stored:
                break;
        }
        result.pad = pad;
        result.taught = true;
    }
    else
    {
        const int classified = classifier.classify (capture);
        if (classified == BeatboxClassifier::busyPad)
            return false;
        result.pad = classified;
        result.taught = false;
    }
    result.velocity = velocity;
    return true;
}

bool DrumHitDetector::takeDeferredHit (HitResult& result) noexcept
{
    if (deferredCount == 0)
        return false;
    const auto& slot = deferred[(size_t) deferredStart];
    HitResult resolved;
    // A hit that is still busy stays at the head of the queue, so the order holds and the caller's
    // result is not written.
    if (! resolve (slot.teachPad, slot.capture.data(), slot.velocity, resolved))
        return false;
    deferredStart = (deferredStart + 1) % deferredCapacity;
    --deferredCount;
    result = resolved;
    return true;
}

DrumHitDetector::OnsetReport DrumHitDetector::analyseFrame() noexcept
{
    ++analysisCount;
    double energy = 0.0;
    for (int i = 0; i < windowSize; ++i)
    {
        // After a push, writeIndex points at the oldest sample, so this reads the ring in time
        // order.
        const float s = ring[(size_t) ((writeIndex + i) % windowSize)];
        energy += (double) s * (double) s;
        frameBuffer[(size_t) i] = hannWindow[(size_t) i] * s;
    }
    frameRms = (float) std::sqrt (energy / (double) windowSize);

    std::fill (frameBuffer.begin() + windowSize, frameBuffer.end(), 0.0f);
    fft.performForward (frameBuffer.data());

    float fluxSum = 0.0f;
    for (int j = 0; j < windowSize / 2; ++j)
    {
        const float re = frameBuffer[(size_t) (2 * j)], im = frameBuffer[(size_t) (2 * j + 1)];
        const float magnitude = std::sqrt (re * re + im * im);
        // Adding 1 maps silence to 0 instead of minus infinity, so a rise out of silence stays
        // finite.
        const float logMagnitude = std::log (1000.0f * magnitude + 1.0f);
        const float rise = logMagnitude - previousLogSpectrum[(size_t) j];
        if (rise > 0.0f)
            fluxSum += rise;
        previousLogSpectrum[(size_t) j] = logMagnitude;
    }
    // Shift the oldest first, or flux1 would be overwritten before it is saved.
    flux2 = flux1;
    flux1 = flux0;
    flux0 = fluxSum * (1.0f / 256.0f);

    // Threshold from the history before the current value joins it.
    std::copy (fluxHistory.begin(), fluxHistory.end(), sortScratch.begin());
    // Index 20 of 40 is the upper of the two middle values; only the scratch copy is reordered,
    // since fluxHistory must stay a ring in time order.
    std::nth_element (sortScratch.begin(), sortScratch.begin() + 20, sortScratch.end());
    const float median = sortScratch[20];
    float squares = 0.0f;
    for (float h : fluxHistory)
        squares += (h - median) * (h - median);
    const float deviation = std::sqrt (squares / (float) historyLength);
    const float s = std::clamp (sensitivity, 0.0f, 1.0f);
    // Sensitivity 0 asks for 3.5 deviations above the median, 0.5 for 2.35 and 1 for 1.2. The 0.02
    // floor matters after silence, when median and deviation are both 0.
    const float threshold = std::max (0.02f, median + deviation * (3.5f - 2.3f * s));
    lastThreshold = threshold;

    fluxHistory[(size_t) fluxHistoryIndex] = flux0;
    fluxHistoryIndex = (fluxHistoryIndex + 1) % historyLength;

    rmsHistory[(size_t) rmsHistoryIndex] = frameRms;
    rmsHistoryIndex = (rmsHistoryIndex + 1) % rmsHistoryLength;
    // The index has already moved on, so k = 0 is the current frame and k = 1 the candidate. With
    // the index at 3, the newest value is in slot 2 and rmsAgo (1) reads slot 1.
    auto rmsAgo = [this] (int k) { return rmsHistory[(size_t) ((rmsHistoryIndex + 11 - k) % rmsHistoryLength)]; };

    OnsetReport report;
    // This check comes after the histories are updated, so they stay current while onsets are held
    // off.
    if (holdFrames > 0)
    {
        --holdFrames;
        lastReport = report;
        return report;
    }

    // The candidate is the previous frame: its flux must be a local peak.
    const bool peak = flux1 > flux2 && flux1 >= flux0;
    const bool loudEnough = frameRms > 0.003f;
    const bool energyRose = rmsAgo (1) > 1.25f * std::min ({ rmsAgo (4), rmsAgo (3), rmsAgo (2) });
    if (peak && loudEnough && energyRose && flux1 > threshold)
    {
        report.onset = true;
        report.strength = flux1 - threshold;
        // 0.035 s in hops of 128 samples (0.0078125 = 1 / 128): at 44100 Hz that is 12.06, so the
        // next 12 analyses report no onset.
        holdFrames = (int) (sampleRate * 0.035 * 0.0078125);
    }
    lastReport = report;
    return report;
}
