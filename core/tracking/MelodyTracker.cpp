/*
 * Tracks notes frame by frame with no look-ahead: a voiced frame becomes a fractional note that
 * starts, bends, keeps or replaces the held one. The candidate fields carry a proposed change
 * between calls, so frames have to arrive in order.
 */
#include "core/tracking/MelodyTracker.h"

#include "core/shared/PitchMath.h"

#include <algorithm>
#include <cmath>

void MelodyTracker::reset() noexcept
{
    heldNote = -1;
    candidateNote = -1;
    candidateCount = 0;
    silenceFrames = 0;
}

void MelodyTracker::appendBend (int value, std::vector<NoteEvent>& events) noexcept
{
    events.push_back ({ NoteEvent::PitchBend, 0, 0, value });
    lastBendSent = value;
}

void MelodyTracker::startNote (int note, int velocity, float fractionalNote, const TrackerSettings& settings,
                               std::vector<NoteEvent>& events) noexcept
{
    // The bend precedes the note-on so the note starts in tune: note 60 heard at 60.3 is bent by
    // 0.3 first.
    if (settings.pitchMode == TrackerSettings::Free)
        appendBend (bendValue (fractionalNote - (float) note, settings.bendRange), events);
    else if (lastBendSent != 8192)
        appendBend (8192, events);

    events.push_back ({ NoteEvent::NoteOn, note, velocity, 8192 });
    heldNote = note;
    candidateCount = 0;
    candidateNote = -1;
}

void MelodyTracker::step (const PitchResult& result, const TrackerSettings& settings, std::vector<NoteEvent>& events) noexcept
{
    const bool voiced = isVoiced (result.frequency, result.clarity, result.level, settings);

    if (! voiced)
    {
        ++silenceFrames;
        if (silenceFrames >= 3)
        {
            // The count keeps growing past three, so this check limits the release to one
            // note-off.
            if (heldNote >= 0)
            {
                events.push_back ({ NoteEvent::NoteOff, heldNote, 0, 8192 });
                heldNote = -1;
            }
            candidateCount = 0;
            candidateNote = -1;
        }
        return;
    }

    silenceFrames = 0;

    const float m = noteFromFrequency (result.frequency, settings.octave);
    // An out-of-range pitch changes no note, yet it has already restarted the silence count.
    if (m < 0.0f || m > 127.0f)
        return;

    const int q = std::clamp (quantizeNote (m, settings), 0, 127);
    const int velocity = velocityFromLevel (result.level);

    if (heldNote < 0)
    {
        startNote (q, velocity, m, settings, events);
        return;
    }

    const float d = m - (float) heldNote;
    if (settings.pitchMode == TrackerSettings::Free)
    {
        if (std::fabs (d) <= settings.bendRange)
        {
            appendBend (bendValue (d, settings.bendRange), events);
            return;
        }
    }
    else if (std::fabs (d) < 0.6f)
    {
        // Hysteresis: with 60 held, 60.55 stays on 60 although 61 is nearer.
        candidateCount = 0;
        candidateNote = -1;
        return;
    }

    if (q == heldNote)
    {
        candidateCount = 0;
        candidateNote = -1;
    }
    else if (q == candidateNote)
    {
        if (++candidateCount >= 2)
        {
            // The note-off must come first, because startNote overwrites heldNote and may move the
            // wheel.
            events.push_back ({ NoteEvent::NoteOff, heldNote, 0, 8192 });
            startNote (q, velocity, m, settings, events);
        }
    }
    else
    {
        candidateNote = q;
        candidateCount = 1;
    }
}
