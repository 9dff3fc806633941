/*
 * Both indices only count up: their difference is the number of queued events, and the mask turns
 * each into a slot, which requires a power-of-two size.
 */
#include "core/takes/MidiEventQueue.h"

namespace
{
size_t powerOfTwoAtLeast (size_t n)
{
    size_t size = 2;
    while (size < n)
        size *= 2;
    return size;
}
} // namespace

MidiEventQueue::MidiEventQueue (size_t capacity)
    : slots (powerOfTwoAtLeast (capacity)), mask (slots.size() - 1)
{
}

bool MidiEventQueue::push (const Event& event) noexcept
{
    const size_t write = writeIndex.load (std::memory_order_relaxed);
    if (write - readIndex.load (std::memory_order_acquire) >= slots.size())
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }
    slots[write & mask] = event;
    // Published after the slot is written; the acquire in pop then guarantees a complete event.
    writeIndex.store (write + 1, std::memory_order_release);
    return true;
}

bool MidiEventQueue::pop (Event& event) noexcept
{
    const size_t read = readIndex.load (std::memory_order_relaxed);
    if (read == writeIndex.load (std::memory_order_acquire))
        return false;
    event = slots[read & mask];
    // Advanced only after the copy, so push cannot overwrite a slot still being read.
    readIndex.store (read + 1, std::memory_order_release);
    return true;
}
