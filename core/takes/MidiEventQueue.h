#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// The plug-in's MIDI, handed from the audio thread to the message thread: a single-producer,
// single-consumer ring of short events. Its room is allocated once, in the constructor; push
// and pop never allocate, lock or wait. A push into a full ring drops the event and counts it.
class MidiEventQueue
{
public:
    struct Event
    {
        double seconds = 0.0;   // on the processor's clock: seconds of audio processed before it
        double beat = std::numeric_limits<double>::quiet_NaN();   // the host's quarter notes, if it plays
        uint8_t bytes[3] {};
        uint8_t size = 0;
    };

    // Room for at least `capacity` events (rounded up to a power of two).
    explicit MidiEventQueue (size_t capacity);

    // Audio thread. False (and counted) when the ring is full.
    bool push (const Event& event) noexcept;

    // Message thread. False when the ring is empty.
    bool pop (Event& event) noexcept;

    // Events dropped because the ring was full, since construction.
    uint32_t getDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

    size_t getCapacity() const noexcept { return slots.size(); }

private:
    std::vector<Event> slots;
    size_t mask;
    std::atomic<size_t> writeIndex { 0 };
    std::atomic<size_t> readIndex { 0 };
    std::atomic<uint32_t> dropped { 0 };
};
