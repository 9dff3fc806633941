#pragma once

#include "analysis/PitchResult.h"
#include "core/shared/NoteEvent.h"
#include "core/shared/PitchMath.h"
#include "core/shared/TrackerSettings.h"

#include <vector>

// Turns pitch analyses into note-on, note-off and pitch-bend events.
//
// A note starts on the first voiced frame after silence; a change of note needs two
// frames that propose the same new note; three unvoiced frames in a row release it.
// In Free mode deviations within the bend range bend the held note instead.
class MelodyTracker
{
public:
    // Clears the note state. The pitch wheel of the receiver is not touched, so the last
    // bend sent is remembered across a reset.
    void reset() noexcept;

    // One analysis frame. Appends its events (at most four) to `events`, which must have
    // room reserved by the caller so that nothing allocates.
    void step (const PitchResult& result, const TrackerSettings& settings, std::vector<NoteEvent>& events) noexcept;

    // The shape every real-time tracker shares (see SteadyTracker): the note it holds and
    // the wheel value it last sent.
    int getHeldNote() const noexcept { return heldNote; }
    int getLastBend() const noexcept { return lastBendSent; }
    void setLastBend (int value) noexcept { lastBendSent = value; }

    int heldNote = -1;       // note sounding, -1 none
    int candidateNote = -1;  // note waiting for confirmation, -1 none
    int candidateCount = 0;  // frames that proposed candidateNote
    int silenceFrames = 0;   // consecutive frames without a usable pitch

    // Last pitch-wheel value sent. A note started outside Free mode while the wheel is
    // still bent gets a centring bend first, or it would sound detuned on the receiver.
    int lastBendSent = 8192;

private:
    void startNote (int note, int velocity, float fractionalNote, const TrackerSettings& settings,
                    std::vector<NoteEvent>& events) noexcept;
    void appendBend (int value, std::vector<NoteEvent>& events) noexcept;
};
