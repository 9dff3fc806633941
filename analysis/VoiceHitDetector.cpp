/*
 * Turns a stream of samples into drum hits through three queues. A candidate onset waits in
 * unjudged until enough frames have followed it, an accepted one waits in hits until its capture
 * is full, and a finished one the classifier is too busy to take waits in deferred until
 * takeDeferredHit() retries it. Starts and due times are counted in samples heard since the last
 * reset, which is also how the history ring is addressed.
 */
#include "analysis/VoiceHitDetector.h"

#include <algorithm>

bool VoiceHitDetector::Queue::push (const Candidate& c) noexcept
{
    // A full queue keeps its older entries and refuses the new one.
    if (count == queueCapacity)
        return false;
    items[(size_t) ((first + count++) % queueCapacity)] = c;
    return true;
}

void VoiceHitDetector::Queue::pop() noexcept
{
    first = (first + 1) % queueCapacity;
    --count;
}

VoiceHitDetector::VoiceHitDetector (BeatboxClassifier& classifierToUse) : classifier (classifierToUse)
{
    history.assign (historyLength, 0.0f);
    capture.assign (captureLength, 0.0f);
}

void VoiceHitDetector::prepare (double sampleRate)
{
    onsets.prepare (sampleRate);
    features.prepare (sampleRate);
    history.assign (historyLength, 0.0f);
    capture.assign (captureLength, 0.0f);
    reset();
}

void VoiceHitDetector::reset() noexcept
{
    onsets.reset();
    std::fill (history.begin(), history.end(), 0.0f);
    // Restarts together with the onset detector's frame numbers. The passedOver count is kept.
    total = 0;
    unjudged = {};
    hits = {};
}

HitResult VoiceHitDetector::processSample (float x) noexcept
{
    HitResult result;
    history[(size_t) (total & (historyLength - 1))] = x;
    ++total;

    onsets.sensitivity = sensitivity;
    if (onsets.processSample (x))
    {
        // The capture starts in the middle of the candidate's frame, already heard.
        Candidate c;
        c.frame = onsets.getCandidateFrame();
        // total already includes this sample, hence the 1. The earliest candidate is found on
        // sample 383, so its capture starts at 383 - 383 = 0.
        c.start = total - 1 - VoiceOnsetDetector::candidateDelay();
        unjudged.push (c);   // a ninth unjudged candidate within 23 ms cannot be a hit of its own
    }

    // Judged oldest first, because each accepted hit changes how the next candidate is judged.
    while (unjudged.count > 0 && onsets.canJudge (unjudged.front().frame))
    {
        auto c = unjudged.front();
        unjudged.pop();
        c.verdict = onsets.judge (c.frame, referenceDb, teachPad >= 0);
        // Only a queued hit is recorded with the onset detector, so one refused by a full queue
        // cannot suppress later sounds.
        if (c.verdict.hit && hits.push (c))
            onsets.acceptHit (c.frame, c.verdict.peakDb);
        else if (c.verdict.weak)
            passedOver.fetch_add (1);   // a sound of its own, far below the hits
    }

    // A capture starting at 0 is complete when total reaches 4096. Starts lie whole frames apart,
    // so no two hits fall due on one sample.
    if (hits.count > 0 && total - hits.front().start >= captureLength)
    {
        const auto hit = hits.front();
        hits.pop();
        complete (hit, result);
    }
    return result;
}

void VoiceHitDetector::complete (const Candidate& hit, HitResult& result) noexcept
{
    // The capture from the history: samples before the first one are the silence before.
    for (int i = 0; i < captureLength; ++i)
    {
        const int64_t at = hit.start + i;
        capture[(size_t) i] = at < 0 ? 0.0f : history[(size_t) (at & (historyLength - 1))];
    }

    Pending pending;
    pending.voice = features.compute (capture.data());
    pending.voice.levelDb = hit.verdict.peakDb;
    pending.classic = classifier.computeFeatures (capture.data());
    // Stored with the hit, so a deferred one is still taught to the pad selected when its capture
    // completed.
    pending.teachPad = teachPad;
    pending.velocity = hit.verdict.velocity;

    // Hits keep their order: while older ones wait, a new one waits behind them.
    if (deferredCount > 0 || ! resolve (pending, result))
    {
        // With the queue full, the newest hit is dropped.
        if (deferredCount < queueCapacity)
        {
            deferred[(size_t) ((deferredStart + deferredCount) % queueCapacity)] = pending;
            ++deferredCount;
        }
        result = {};
    }
}

// False means only that the classifier was busy and the hit should be tried again. True means it
// is settled, even if it was turned down and result keeps its defaults.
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
    // The oldest hit leaves the queue only once settled; until then result is untouched.
    if (! resolve (deferred[(size_t) deferredStart], resolved))
        return false;
    deferredStart = (deferredStart + 1) % queueCapacity;
    --deferredCount;
    result = resolved;
    return true;
}
