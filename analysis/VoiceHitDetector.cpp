#include "analysis/VoiceHitDetector.h"

#include <algorithm>
#include <cstring>

VoiceHitDetector::VoiceHitDetector (BeatboxClassifier& classifierToUse) : classifier (classifierToUse)
{
    capture.assign (captureLength, 0.0f);
}

void VoiceHitDetector::prepare (double sampleRate)
{
    onsets.prepare (sampleRate);
    features.prepare (sampleRate);
    capture.assign (captureLength, 0.0f);
    reset();
}

void VoiceHitDetector::reset() noexcept
{
    onsets.reset();
    captureIndex = -1;
    captureFrame = nextFrame = -1;
    judged = false;
}

HitResult VoiceHitDetector::processSample (float x) noexcept
{
    HitResult result;
    onsets.sensitivity = sensitivity;
    const bool candidate = onsets.processSample (x);

    if (captureIndex < 0)
    {
        if (candidate)
        {
            // The capture starts in the middle of the candidate's frame, already heard.
            constexpr int heard = VoiceOnsetDetector::candidateDelay() + 1;
            onsets.copyRecent (capture.data(), heard);
            captureIndex = heard;
            captureFrame = onsets.getCandidateFrame();
            nextFrame = -1;
            judged = false;
        }
        return result;
    }

    capture[(size_t) captureIndex++] = x;
    if (candidate && ! judged && nextFrame < 0)
        nextFrame = onsets.getCandidateFrame();

    if (! judged && onsets.canJudge (captureFrame))
    {
        verdict = onsets.judge (captureFrame, referenceDb);
        if (verdict.hit)
        {
            onsets.acceptHit (captureFrame, verdict.peakDb);
            judged = true;
        }
        else
        {
            passedOver.fetch_add (1);
            if (nextFrame < 0)
            {
                captureIndex = -1;
                return result;
            }
            // The later candidate takes over: its capture is the tail of this one.
            const int shift = (int) (nextFrame - captureFrame) * VoiceOnsetDetector::hopSize;
            std::memmove (capture.data(), capture.data() + shift, (size_t) (captureIndex - shift) * sizeof (float));
            captureIndex -= shift;
            captureFrame = nextFrame;
            nextFrame = -1;
        }
    }

    if (captureIndex >= captureLength)
    {
        captureIndex = -1;
        if (judged)
            complete (result);
    }
    return result;
}

void VoiceHitDetector::complete (HitResult& result) noexcept
{
    Pending hit;
    hit.voice = features.compute (capture.data());
    hit.voice.levelDb = verdict.peakDb;
    hit.classic = classifier.computeFeatures (capture.data());
    hit.teachPad = teachPad;
    hit.velocity = verdict.velocity;

    // Hits keep their order: while older ones wait, a new one waits behind them.
    if (deferredCount > 0 || ! resolve (hit, result))
    {
        if (deferredCount < deferredCapacity)
        {
            deferred[(size_t) ((deferredStart + deferredCount) % deferredCapacity)] = hit;
            ++deferredCount;
        }
        result = {};
    }
}

bool VoiceHitDetector::resolve (const Pending& hit, HitResult& result) noexcept
{
    result = {};
    if (hit.teachPad >= 0)
    {
        switch (classifier.addVoiceExample (hit.teachPad, hit.classic, hit.voice))
        {
            case BeatboxClassifier::Teaching::busy:
                return false;
            case BeatboxClassifier::Teaching::tooWeak:
                passedOver.fetch_add (1);
                return true;
            case BeatboxClassifier::Teaching::refused:
                return true;
            case BeatboxClassifier::Teaching::stored:
                break;
        }
        result.pad = hit.teachPad;
        result.taught = true;
    }
    else
    {
        const int pad = classifier.classifyVoice (hit.voice);
        if (pad == BeatboxClassifier::busyPad)
            return false;
        if (pad == BeatboxClassifier::tooQuietPad)
        {
            passedOver.fetch_add (1);
            return true;
        }
        result.pad = pad;
    }
    result.velocity = hit.velocity;
    return true;
}

bool VoiceHitDetector::takeDeferredHit (HitResult& result) noexcept
{
    if (deferredCount == 0)
        return false;
    HitResult resolved;
    if (! resolve (deferred[(size_t) deferredStart], resolved))
        return false;
    deferredStart = (deferredStart + 1) % deferredCapacity;
    --deferredCount;
    result = resolved;
    return true;
}
