#pragma once

#include "core/shared/NoteEvent.h"
#include "core/shared/PitchMath.h"
#include "sound/MelodySynth.h"

#include <algorithm>
#include <cstdint>

// Plays melody note events, in the plug-in on the audio thread and in the converter offline,
// so both play the same notes the same way. Never allocates.

// The three MIDI bytes (channel 1) an event becomes, given to `send`.
template <typename SendMidi>
void sendNoteEvent (const NoteEvent& event, SendMidi&& send) noexcept
{
    switch (event.kind)
    {
        case NoteEvent::NoteOn:
            send ((uint8_t) 0x90, (uint8_t) (event.note & 0x7F), (uint8_t) std::min (event.velocity & 0xFF, 127));
            break;
        case NoteEvent::NoteOff:
            send ((uint8_t) 0x80, (uint8_t) (event.note & 0x7F), (uint8_t) 0);
            break;
        case NoteEvent::PitchBend:
            send ((uint8_t) 0xE0, (uint8_t) (event.bendValue & 0x7F), (uint8_t) ((event.bendValue >> 7) & 0x7F));
            break;
        default:
            break;
    }
}

// The built-in melody synth's answer to an event.
inline void playOnSynth (const NoteEvent& event, float bendRange, MelodySynth& synth) noexcept
{
    switch (event.kind)
    {
        case NoteEvent::NoteOn:
            synth.noteOn (event.note, (float) event.velocity / 127.0f);
            break;
        case NoteEvent::NoteOff:
            synth.noteOff (event.note);
            break;
        case NoteEvent::PitchBend:
            synth.setBend (bendSemitones (event.bendValue, bendRange));
            break;
        default:
            break;
    }
}

// Both: the MIDI bytes to `send`, and the synth's answer.
template <typename SendMidi>
void playNoteEvent (const NoteEvent& event, float bendRange, MelodySynth& synth, SendMidi&& send) noexcept
{
    sendNoteEvent (event, send);
    playOnSynth (event, bendRange, synth);
}
