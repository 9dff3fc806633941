#pragma once

#include <cstdint>

// One melody event produced by the tracker, dispatched to the MIDI output and the synth.
struct NoteEvent
{
    enum Kind : int32_t
    {
        NoteOn = 0,
        NoteOff = 1,
        PitchBend = 2
    };

    int32_t kind = NoteOn;
    int32_t note = 0;          // 0..127; 0 in a pitch-bend
    int32_t velocity = 0;      // 1..127 in a note-on, 0 otherwise
    int32_t bendValue = 8192;  // 14-bit wheel value; 8192 in note-on and note-off
};
