#pragma once

#include "core/shared/NoteEvent.h"
#include "core/shared/PitchMath.h"
#include "sound/MelodySynth.h"

#include <algorithm>
#include <cstdint>

// Plays one melody note event: the three MIDI bytes it becomes (channel 1) go to `send`,
// and the built-in melody synth answers it. Used by the plug-in on the audio thread and by
// the converter offline, so both play the same notes the same way. Never allocates.
template <typename SendMidi>
void playNoteEvent (const NoteEvent& event, float bendRange, MelodySynth& synth, SendMidi&& send) noexcept
{
    switch (event.kind)
    {
        case NoteEvent::NoteOn:
            send ((uint8_t) 0x90, (uint8_t) (event.note & 0x7F), (uint8_t) std::min (event.velocity & 0xFF, 127));
            synth.noteOn (event.note, (float) event.velocity / 127.0f);
            break;
        case NoteEvent::NoteOff:
            send ((uint8_t) 0x80, (uint8_t) (event.note & 0x7F), (uint8_t) 0);
            synth.noteOff (event.note);
            break;
        case NoteEvent::PitchBend:
            send ((uint8_t) 0xE0, (uint8_t) (event.bendValue & 0x7F), (uint8_t) ((event.bendValue >> 7) & 0x7F));
            synth.setBend (bendSemitones (event.bendValue, bendRange));
            break;
        default:
            break;
    }
}
