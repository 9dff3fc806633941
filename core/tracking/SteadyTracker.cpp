#include "core/tracking/SteadyTracker.h"

#include "core/shared/PitchMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float none = std::numeric_limits<float>::quiet_NaN();

bool isSet (float v) noexcept { return v == v; }
} // namespace

int64_t SteadyTracker::getLatencySamples (int hopSize, int windowSize, int decimationFactor) noexcept
{
    const auto perFrame = (int64_t) lookAheadFrames * hopSize;
    const auto intoWindow = model.onsetOffset (windowSize);
    return (perFrame + intoWindow) * decimationFactor;
}

void SteadyTracker::reset() noexcept
{
    pitch.fill (none);
    smooth.fill (none);
    level.fill (0.0f);
    frames = 0;
    heldNote = -1;
    noteStart = 0;
    notePitch = 0.0f;
    restrike = false;
    postponed = 0;
    forgetValleys();
}

void SteadyTracker::forgetValleys() noexcept
{
    valleys.fill (std::numeric_limits<int64_t>::min() / 2);
    valleyCount = 0;
}

float SteadyTracker::median (int count) noexcept
{
    return medianInPlace (scratch.data(), count);
}

void SteadyTracker::step (const PitchResult& result, const TrackerSettings& settings,
                            std::vector<NoteEvent>& events) noexcept
{
    const int64_t n = frames++;
    const size_t slot = (size_t) (n & (historyFrames - 1));
    const bool voiced = isVoiced (result.frequency, result.clarity, result.level, settings);
    pitch[slot] = voiced ? noteFromFrequency (result.frequency, settings.octave) : none;
    level[slot] = result.level;
    smooth[slot] = none;

    // The median of a frame's voiced neighbours, once its last neighbour has arrived.
    const int64_t k = n - medianRadius;
    if (k >= 0 && isSet (pitchAt (k)))
    {
        int count = 0;
        for (int64_t u = std::max<int64_t> (0, k - medianRadius); u <= n; ++u)
            if (isSet (pitchAt (u)))
                scratch[(size_t) count++] = pitchAt (u);
        smooth[(size_t) (k & (historyFrames - 1))] = median (count);
    }

    const int64_t d = n - lookAheadFrames;
    if (d >= 0)
        decide (d, settings, events);
}

void SteadyTracker::decide (int64_t d, const TrackerSettings& settings, std::vector<NoteEvent>& events) noexcept
{
    const bool voiced = isSet (pitchAt (d));

    if (restrike)
    {
        restrike = false;
        if (voiced)
            startNote (d, settings, events);
        return;
    }

    if (heldNote < 0)
    {
        // A note starts when the voice stays: most of its first frames (the look-ahead) are voiced.
        int voicedAhead = 0;
        for (int64_t u = d; u <= d + lookAheadFrames - 1; ++u)
            voicedAhead += isSet (pitchAt (u)) ? 1 : 0;
        if (! voiced || voicedAhead < minStartFrames)
        {
            postponed = 0;
            return;
        }
        // A scoop longer than the look-ahead: wait (a little) until the pitch arrives, or the
        // note would start on the scoop's pitch and change again.
        if (travelling (d) && postponed < maxPostponedFrames)
        {
            ++postponed;
            return;
        }
        postponed = 0;
        startNote (d, settings, events);
        return;
    }

    if (! voiced)
    {
        // Short dropouts stay inside the note; a longer silence ends it here.
        for (int64_t u = d; u <= d + model.config.maxBridgedGap; ++u)
            if (isSet (pitchAt (u)))
                return;
        endNote (events);
        forgetValleys();
        return;
    }

    // A change of note: the pitch settles at a new height for changeFrames frames.
    int count = 0;
    for (int64_t u = std::max (noteStart, d - referenceFrames); u < d; ++u)
        if (isSet (smoothAt (u)))
            scratch[(size_t) count++] = smoothAt (u);
    const float reference = median (count);
    if (isSet (reference) && d - noteStart >= minChangeFrames)
    {
        if (model.changeOfNote ([this] (int64_t u) { return smoothAt (u); }, d, reference) != 0)
        {
            // A new height is a new note, even when it snaps to the held one in Scale mode (F#4
            // then G4 in C major are two G4s); a new height that rounds to the same semitone
            // and snaps to the held note simply goes on.
            float m = 0.0f;
            const int next = noteFor (d, settings, m);
            if (next >= 0 && (next != heldNote || std::lround (m) != std::lround (notePitch)))
            {
                endNote (events);
                forgetValleys();
                startNote (d, settings, events);
                return;
            }
        }
    }

    // A re-articulated note: the level falls to a valley well below the peaks on both sides.
    // A re-articulated note: the level falls to a valley well below the peaks on both sides,
    // unless the valleys before it come at a tremolo's steady rate.
    const auto levelOf = [this] (int64_t u) { return levelAt (u); };
    if (model.isValley (levelOf, d, noteStart))
    {
        const bool tremolo = model.inTremolo (levelOf, d, valleys);
        valleys[(size_t) (valleyCount++ % valleys.size())] = d;
        if (! tremolo && d - noteStart >= model.config.minFramesBeforeDip)
        {
            endNote (events);
            restrike = true;
            return;
        }
    }

    // Free mode: the bend follows the note's own pitch while it is held.
    if (settings.pitchMode == TrackerSettings::Free)
    {
        const float v = pitchAt (d);
        const bool ending = ! isSet (pitchAt (d + lookAheadFrames)) && ! isSet (pitchAt (d + lookAheadFrames - 1));
        bool follow = std::fabs (v - bendPitch) <= model.config.bendJumpSemitones;
        if (follow && isSet (reference))
        {
            const float departure = std::fabs (v - reference);
            if (ending)
                follow = departure <= noteWobble + model.config.releaseMarginSemitones;
            else if (d - noteStart >= wobbleSkipFrames)
                noteWobble = std::max (noteWobble, departure);
        }
        if (follow)
        {
            bendPitch = v;
            const int value = bendValue (v - (float) heldNote, settings.bendRange);
            if (value != lastBendSent)
                appendBend (value, events);
        }
    }
}

int SteadyTracker::noteFor (int64_t d, const TrackerSettings& settings, float& m) noexcept
{
    // The note's height from the frames after its first (a scoop lives there).
    int count = 0;
    for (int64_t u = d + 1; u <= d + lookAheadFrames; ++u)
        if (isSet (pitchAt (u)))
            scratch[(size_t) count++] = pitchAt (u);
    m = median (count);

    // Still travelling (a scoop into the note): the latest frames are nearest to where it goes.
    if (travelling (d))
    {
        count = 0;
        for (int64_t u = d + lookAheadFrames - 2; u <= d + lookAheadFrames; ++u)
            if (isSet (pitchAt (u)))
                scratch[(size_t) count++] = pitchAt (u);
        if (count > 0)
            m = median (count);
    }
    if (! isSet (m))
        m = pitchAt (d);
    if (! isSet (m) || m < 0.0f || m > 127.0f)
        return -1;
    return std::clamp (quantizeNote (m, settings), 0, 127);
}

bool SteadyTracker::travelling (int64_t d) const noexcept
{
    int rising = 0, falling = 0;
    for (int64_t u = d + 1; u < d + lookAheadFrames; ++u)
        if (isSet (pitchAt (u)) && isSet (pitchAt (u + 1)))
        {
            rising += pitchAt (u + 1) > pitchAt (u) + 0.05f ? 1 : 0;
            falling += pitchAt (u + 1) < pitchAt (u) - 0.05f ? 1 : 0;
        }
    const float first = pitchAt (d + 1), last = pitchAt (d + lookAheadFrames);
    return std::max (rising, falling) >= lookAheadFrames - 2 && isSet (first) && isSet (last)
           && std::fabs (last - first) > 0.5f;
}

void SteadyTracker::startNote (int64_t d, const TrackerSettings& settings, std::vector<NoteEvent>& events) noexcept
{
    float m = 0.0f;
    const int note = noteFor (d, settings, m);
    if (note < 0)
        return;

    int count = 0;
    for (int64_t u = d; u <= d + 6; ++u)
        scratch[(size_t) count++] = levelAt (u);
    const int velocity = velocityFromLevel (median (count));

    if (settings.pitchMode == TrackerSettings::Free)
    {
        // From the first frame, unless it is off by an octave slip: then from the note's height.
        bendPitch = std::fabs (pitchAt (d) - m) <= model.config.bendJumpSemitones ? pitchAt (d) : m;
        noteWobble = 0.0f;
        appendBend (bendValue (bendPitch - (float) note, settings.bendRange), events);
    }
    else if (lastBendSent != 8192)
        appendBend (8192, events);

    events.push_back ({ NoteEvent::NoteOn, note, velocity, 8192 });
    heldNote = note;
    noteStart = d;
    notePitch = m;
}

void SteadyTracker::endNote (std::vector<NoteEvent>& events) noexcept
{
    if (heldNote >= 0)
        events.push_back ({ NoteEvent::NoteOff, heldNote, 0, 8192 });
    heldNote = -1;
}

void SteadyTracker::appendBend (int value, std::vector<NoteEvent>& events) noexcept
{
    events.push_back ({ NoteEvent::PitchBend, 0, 0, value });
    lastBendSent = value;
}
