// Takes: the queue that carries the plug-in's MIDI from the audio thread, and the takes the
// message thread keeps of it (split at silences, the newest first, bounded).
#include "core/takes/MidiEventQueue.h"
#include "core/takes/TakeRecorder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
MidiEventQueue::Event midiAt (double seconds, uint8_t status, uint8_t data1, uint8_t data2)
{
    MidiEventQueue::Event e;
    e.seconds = seconds;
    e.bytes[0] = status;
    e.bytes[1] = data1;
    e.bytes[2] = data2;
    e.size = 3;
    return e;
}

// A note from `on` to `off` seconds.
void sing (MidiEventQueue& queue, double on, double off, uint8_t note = 60)
{
    queue.push (midiAt (on, 0x90, note, 100));
    queue.push (midiAt (off, 0x80, note, 0));
}
} // namespace

TEST (MidiEventQueue, KeepsOrderAndCountsWhatAFullRingDrops)
{
    MidiEventQueue queue (5);
    ASSERT_EQ (queue.getCapacity(), 8u);
    for (int round = 0; round < 3; ++round)   // the indices wrap around the ring
    {
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (queue.push (midiAt (i, 0x90, (uint8_t) i, 1)), i < 8) << i;
        MidiEventQueue::Event e;
        for (int i = 0; i < 8; ++i)
        {
            ASSERT_TRUE (queue.pop (e));
            EXPECT_EQ (e.bytes[1], i);
        }
        EXPECT_FALSE (queue.pop (e));
    }
    EXPECT_EQ (queue.getDropped(), 6u);
}

// One thread pushes, another pops: every event arrives once, in order (run under
// ThreadSanitizer in CI).
TEST (MidiEventQueue, OneProducerOneConsumer)
{
    MidiEventQueue queue (64);
    constexpr int count = 200000;
    uint32_t refused = 0;
    std::thread producer ([&]
    {
        for (int i = 0; i < count;)
            if (queue.push (midiAt (i, 0x90, (uint8_t) (i & 0x7F), 1)))
                ++i;
            else
            {
                ++refused;
                std::this_thread::yield();
            }
    });
    int expected = 0;
    MidiEventQueue::Event e;
    while (expected < count)
    {
        if (! queue.pop (e))
        {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ (e.seconds, (double) expected);
        ++expected;
    }
    producer.join();
    EXPECT_EQ (queue.getDropped(), refused) << "every refused push is counted";
}

TEST (TakeRecorder, TakesEndAtSilencesAndTheNewestComesFirst)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> notes;   // on, off
        double now;
        std::vector<size_t> notesPerTake;               // newest first
    };
    const Case cases[] = {
        { "a phrase with breaths of up to 2.5 s is one take", { { 1.0, 1.5 }, { 2.0, 2.4 }, { 4.9, 5.5 } }, 6.0, { 3 } },
        { "3 s without a note end the take", { { 1.0, 1.5 }, { 1.6, 2.0 }, { 5.0, 5.5 } }, 6.0, { 1, 2 } },
        { "a note held through a long pause keeps the take", { { 1.0, 6.0 }, { 6.5, 7.0 } }, 7.5, { 2 } },
    };
    for (const auto& c : cases)
    {
        MidiEventQueue queue (64);
        TakeRecorder recorder;
        for (const auto& [on, off] : c.notes)
            sing (queue, on, off);
        recorder.drain (queue, c.now);
        ASSERT_EQ (recorder.getTakes().size(), c.notesPerTake.size()) << c.name;
        for (size_t t = 0; t < c.notesPerTake.size(); ++t)
        {
            const auto& take = recorder.getTakes()[t];
            EXPECT_EQ (take.events.size(), 2 * c.notesPerTake[t]) << c.name << ", take " << t;
            EXPECT_EQ (take.events.front().seconds, 0.0) << c.name << ": positions count from the take's first note";
        }
        EXPECT_TRUE (recorder.isRecording()) << c.name << ": the last note was less than 3 s ago";
        recorder.drain (queue, c.now + TakeRecorder::silenceSeconds);
        EXPECT_FALSE (recorder.isRecording()) << c.name;
    }
}

// Events outside a take (a wheel centred after the last note) are not kept; a new take can be
// asked for; only the last few are kept.
TEST (TakeRecorder, StartsAtANoteAndKeepsTheLastFew)
{
    MidiEventQueue queue (256);
    TakeRecorder recorder;
    queue.push (midiAt (0.5, 0xE0, 0, 64));
    sing (queue, 1.0, 1.5, 60);
    recorder.drain (queue, 1.6);
    ASSERT_EQ (recorder.getTakes().size(), 1u);
    EXPECT_EQ (recorder.getTakes()[0].events.size(), 2u);
    EXPECT_EQ (recorder.getTakes()[0].startSeconds, 1.0);

    recorder.startNewTake();
    sing (queue, 1.7, 1.8, 62);
    recorder.drain (queue, 1.9);
    ASSERT_EQ (recorder.getTakes().size(), 2u);
    EXPECT_EQ (recorder.getTakes()[0].events[0].bytes[1], 62);

    for (int i = 0; i < 20; ++i)
    {
        recorder.startNewTake();
        sing (queue, 2.0 + i, 2.5 + i, (uint8_t) (40 + i));
        recorder.drain (queue, 2.6 + i);
    }
    ASSERT_EQ (recorder.getTakes().size(), TakeRecorder::maxTakes);
    EXPECT_EQ (recorder.getTakes()[0].events[0].bytes[1], 59) << "the newest first";
}

// A recorder that replaces another keeps the earlier takes after its own, newest first, up to
// the bound; the take that was going on there does not go on here.
TEST (TakeRecorder, KeepsTheTakesOfTheOneItReplaces)
{
    MidiEventQueue queue (256);
    TakeRecorder earlier;
    for (uint8_t note = 40; note < 47; ++note)
    {
        earlier.startNewTake();
        sing (queue, note, note + 0.5, note);
        earlier.drain (queue, note + 0.6);
    }
    ASSERT_TRUE (earlier.isRecording());

    TakeRecorder replacement;
    sing (queue, 0.0, 0.5, 70);
    sing (queue, 4.0, 4.5, 71);
    replacement.drain (queue, 4.6);
    replacement.keepEarlierTakes (earlier);
    std::vector<int> firstNotes;
    for (const auto& take : replacement.getTakes())
        firstNotes.push_back (take.events[0].bytes[1]);
    EXPECT_EQ (firstNotes, (std::vector<int> { 71, 70, 46, 45, 44, 43, 42, 41 })) << "the oldest falls out";

    sing (queue, 5.0, 5.5, 72);
    replacement.drain (queue, 5.6);
    EXPECT_EQ (replacement.getTakes()[0].events[0].bytes[1], 71) << "its own take goes on";
    EXPECT_EQ (replacement.getTakes().size(), TakeRecorder::maxTakes);
}
