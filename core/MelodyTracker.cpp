/*
 * Turns pitch measurements into note and pitch-bend events for a single voice. Each step() rejects
 * unvoiced frames, converts the frequency to a fractional note, quantizes it and compares it with
 * the held note. A new note must repeat before it replaces the held one, and silence must last
 * three frames before the note ends.
 */
#include "core/MelodyTracker.h"

#include "core/ScaleTable.h"

#include <algorithm>
#include <cmath>

int quantizeNote (float note, const TrackerSettings& settings) noexcept
{
    if (settings.pitchMode == TrackerSettings::Chromatic || settings.pitchMode == TrackerSettings::Free)
        return (int) std::lroundf (note);

    const auto& row = scaleTable[(size_t) std::clamp (settings.scale, 0, 7)];
    const int base = (int) std::floor ((note - (float) settings.key) / 12.0f);

    // Ascending pitch order, strict improvement only: an exact tie keeps the lower note.
    float bestDistance = 1.0e9f;
    int best = 0;
    // The nearest tone can lie in the next octave: in key 0, a note of 71.8 gives base 5, while
    // candidate 72 comes from octave 6.
    for (int octave = base - 1; octave <= base + 1; ++octave)
    {
        for (int i = 0; i < row.count; ++i)
        {
            const int candidate = settings.key + 12 * octave + row.intervals[i];
            const float distance = std::fabs ((float) candidate - note);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = candidate;
            }
        }
    }
    return best;
}

int bendValue (float semitones, float bendRange) noexcept
{
    // One semitone up with a range of 2 gives t = -4096 and a value of 12288; the full range up
    // gives 16384, clamped to 16383. bendRange must not be zero.
    const float t = semitones / bendRange * -8192.0f;
    const long value = 8192L - (long) t;
    return (int) std::clamp (value, 0L, 16383L);
}

void MelodyTracker::reset() noexcept
{
    // No note-off is sent, so the caller must read the held note beforehand to release it.
    // lastBendSent stays, so the next startNote() can still centre a bent wheel.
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
    // The bend goes out before the note-on, so the note starts at its pitch instead of sliding to
    // it.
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
    const bool voiced = result.frequency > 0.0f && result.clarity >= settings.minClarity && result.level >= settings.gate;

    if (! voiced)
    {
        ++silenceFrames;
        if (silenceFrames >= 3)
        {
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

    const float m = std::log2 (result.frequency / 440.0f) * 12.0f + 69.0f + (float) settings.octave * 12.0f;
    if (m < 0.0f || m > 127.0f)
        return;

    const int q = std::clamp (quantizeNote (m, settings), 0, 127);
    const float loudness = std::min (result.level * 12.0f, 1.0f);
    const int velocity = std::clamp ((int) (loudness * 107.0f + 20.0f), 1, 127);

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
        // With 60 held, 60.55 would round to 61; the 0.6 margin keeps 60, so a pitch wavering
        // around the halfway point does not flip notes.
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
        // The note's first frame set the count to 1, so its second one switches; a different note
        // in between starts the count over.
        if (++candidateCount >= 2)
        {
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
