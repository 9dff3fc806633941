/*
 * Splits a stream of timed MIDI events into takes, newest first. Each drained event passes the
 * silence test and then add, which opens a take on a note-on or appends to the open one. The count
 * of sounding notes and the time of the last note decide when a take ends.
 */
#include "core/takes/TakeRecorder.h"

#include <algorithm>
#include <chrono>

namespace
{
bool isNoteOn (const MidiEventQueue::Event& e) { return e.size == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0; }
bool isNoteOff (const MidiEventQueue::Event& e)
{
    return e.size == 3 && ((e.bytes[0] & 0xF0) == 0x80 || ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] == 0));
}
} // namespace

void TakeRecorder::drain (MidiEventQueue& queue, double nowSeconds)
{
    MidiEventQueue::Event event;
    while (queue.pop (event))
    {
        // Tested on the event's own time, so a long gap splits takes even within one drain: a note
        // ending at 10.0 and the next starting at 13.2 belong to different takes.
        if (open && sounding <= 0 && event.seconds - lastNoteSeconds >= silenceSeconds)
            open = false;
        add (event);
    }
    if (open && sounding <= 0 && nowSeconds - lastNoteSeconds >= silenceSeconds)
        open = false;
}

void TakeRecorder::keepEarlierTakes (const TakeRecorder& earlier)
{
    for (const auto& take : earlier.takes)
    {
        if (takes.size() >= maxTakes)
            break;
        takes.push_back (take);
    }
}

void TakeRecorder::add (const MidiEventQueue::Event& event)
{
    // Remembered even between takes, so the next one can start with the bend in force.
    if (event.size == 3 && (event.bytes[0] & 0xF0) == 0xE0)
        wheels[event.bytes[0] & 0x0F] = event;
    if (! open)
    {
        if (! isNoteOn (event))
            return;
        takes.push_front ({});
        if (takes.size() > maxTakes)
            takes.pop_back();
        takes.front().startSeconds = event.seconds;
        takes.front().startedAt = std::chrono::duration_cast<std::chrono::milliseconds> (
                                      std::chrono::system_clock::now().time_since_epoch()).count();
        open = true;
        sounding = 0;
        // The wheel as the first note finds it (Free mode bends it just before the note-on).
        const auto& wheel = wheels[event.bytes[0] & 0x0F];
        // Bytes 0 and 64 are the centre, 64 * 128 = 8192, and need no event.
        if (wheel.size == 3 && (wheel.bytes[1] != 0 || wheel.bytes[2] != 64))
            takes.front().events.push_back ({ 0.0, event.beat, { wheel.bytes[0], wheel.bytes[1], wheel.bytes[2] }, 3 });
    }
    auto& take = takes.front();
    if (take.events.size() >= maxEvents)
    {
        take.truncated = true;
        return;
    }
    if (isNoteOn (event))
        ++sounding;
    else if (isNoteOff (event))
        sounding = std::max (0, sounding - 1);
    // Wheel events do not count as notes, so they cannot put off the end of a take.
    if (isNoteOn (event) || isNoteOff (event))
        lastNoteSeconds = event.seconds;
    take.events.push_back ({ event.seconds - take.startSeconds, event.beat, { event.bytes[0], event.bytes[1], event.bytes[2] }, event.size });
}
