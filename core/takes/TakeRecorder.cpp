#include "core/takes/TakeRecorder.h"

#include <algorithm>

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
        if (open && sounding <= 0 && event.seconds - lastNoteSeconds >= silenceSeconds)
            open = false;
        add (event);
    }
    if (open && sounding <= 0 && nowSeconds - lastNoteSeconds >= silenceSeconds)
        open = false;
}

void TakeRecorder::add (const MidiEventQueue::Event& event)
{
    if (! open)
    {
        if (! isNoteOn (event))
            return;
        takes.push_front ({});
        if (takes.size() > maxTakes)
            takes.pop_back();
        takes.front().startSeconds = event.seconds;
        open = true;
        sounding = 0;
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
    if (isNoteOn (event) || isNoteOff (event))
        lastNoteSeconds = event.seconds;
    take.events.push_back ({ event.seconds - take.startSeconds, event.beat, { event.bytes[0], event.bytes[1], event.bytes[2] }, event.size });
    take.endSeconds = event.seconds;
}
