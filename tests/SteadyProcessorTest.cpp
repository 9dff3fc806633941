// Steady tracking in the processor: its latency reported to the host, notes placed that
// latency after they began, and no stuck or detuned note whatever is switched while one sounds.
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace
{
// Every note-on is followed by exactly one note-off of the same note before the next note-on.
void expectBalanced (const std::vector<MidiRecord>& records, const std::string& where)
{
    int sounding = -1;
    for (const auto& r : records)
    {
        if ((r.status & 0xF0) == 0x90)
        {
            EXPECT_EQ (sounding, -1) << where << ": note-on " << r.data1 << " at " << r.position << " over " << sounding;
            sounding = r.data1;
        }
        else if ((r.status & 0xF0) == 0x80)
        {
            EXPECT_EQ (sounding, r.data1) << where << ": note-off " << r.data1 << " at " << r.position;
            sounding = -1;
        }
    }
}

std::vector<int> noteOns (const std::vector<MidiRecord>& records)
{
    std::vector<int> notes;
    for (const auto& r : records)
        if ((r.status & 0xF0) == 0x90)
            notes.push_back (r.data1);
    return notes;
}

int lastBend (const std::vector<MidiRecord>& records)
{
    int value = 8192;
    for (const auto& r : records)
        if ((r.status & 0xF0) == 0xE0)
            value = r.data1 | (r.data2 << 7);
    return value;
}
} // namespace

TEST (SteadyTracking, ReportsItsLatencyAtEveryRate)
{
    struct Row { double rate; int latency; };
    const Row rows[] = { { 44100.0, 2406 }, { 48000.0, 2406 }, { 96000.0, 4812 }, { 192000.0, 9624 } };
    for (const auto& row : rows)
    {
        ProcessorHarness h (row.rate, 512);
        EXPECT_EQ (h.processor.getLatencySamples(), 0) << "Live has none";
        h.setParameter ("tracking", 1);
        h.processor.updateLatency();
        EXPECT_EQ (h.processor.getLatencySamples(), row.latency) << row.rate;
        EXPECT_LE (row.latency / row.rate, 0.060) << row.rate;
        h.setParameter ("mode", 1);
        h.processor.updateLatency();
        EXPECT_EQ (h.processor.getLatencySamples(), 0) << row.rate << ": drum notes are never delayed";
        h.setParameter ("mode", 0);
        h.setParameter ("tracking", 0);
        h.processor.updateLatency();
        EXPECT_EQ (h.processor.getLatencySamples(), 0) << row.rate;
    }

    // The timer tells the host by itself, on the message thread.
    ProcessorHarness h;
    h.setParameter ("tracking", 1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (h.processor.getLatencySamples(), 2406);
}

// A sung line: Steady writes each note once, its latency after the note began.
TEST (SteadyTracking, WritesEachSungNoteOnceAfterItsLatency)
{
    const std::vector<int> tune { -1, 60, 62, 64, 65, 67, -1, 67, 65, -1 };
    ProcessorHarness h;
    h.setParameter ("tracking", 1);
    h.setParameter ("pitchMode", 1);
    const auto records = h.run (testsignals::melody (tune, 44100.0, 0.3));
    EXPECT_EQ (noteOns (records), (std::vector<int> { 60, 62, 64, 65, 67, 67, 65 }));
    expectBalanced (records, "tune");
    const int latency = h.processor.latencyForTracking();
    int index = 0;
    for (size_t i = 0; i < tune.size(); ++i)
    {
        if (tune[i] < 0)
            continue;
        const auto ons = onlyStatus (records, 0x90);
        ASSERT_LT ((size_t) index, ons.size());
        const double began = 0.3 * 44100.0 * (double) i;
        // Where a note began is estimated from the first analysis that heard it: within one
        // analysis window (23 ms) of where the tone really began.
        EXPECT_GE ((double) ons[(size_t) index].position - latency, began - 256.0) << "note " << index;
        EXPECT_LE ((double) ons[(size_t) index].position - latency, began + 1024.0) << "note " << index;
        ++index;
    }
}

// Switching the tracking, the mode or the pitch mode while a note sounds, and a new prepare,
// never leave a note sounding or the wheel bent.
TEST (SteadyTracking, NoStuckOrDetunedNotes)
{
    const auto tone = testsignals::voice (testsignals::midiToHz (60.3), 44100.0, 44100, 0.3f, 0.3);
    struct Case
    {
        const char* name;
        std::function<void (ProcessorHarness&)> change;
    };
    const Case cases[] = {
        { "Steady to Live", [] (ProcessorHarness& h) { h.setParameter ("tracking", 0); } },
        { "Steady to Drums", [] (ProcessorHarness& h) { h.setParameter ("mode", 1); } },
        { "Free to Scale", [] (ProcessorHarness& h) { h.setParameter ("pitchMode", 0); } },
        { "prepareToPlay", [] (ProcessorHarness& h) { h.processor.prepareToPlay (44100.0, 512); } },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        h.setParameter ("tracking", 1);
        h.setParameter ("pitchMode", 2);
        auto records = h.run (std::vector<float> (tone.begin(), tone.begin() + 22050));
        ASSERT_GE (h.processor.getSteadyTracker().getHeldNote(), 59) << c.name << ": a note sounds";
        ASSERT_NE (lastBend (records), 8192) << c.name << ": the wheel is bent in Free mode";
        c.change (h);
        const auto after = h.run (std::vector<float> (tone.begin() + 22050, tone.end()));
        records.insert (records.end(), after.begin(), after.end());
        const auto tail = h.run (std::vector<float> (44100, 0.0f));
        records.insert (records.end(), tail.begin(), tail.end());
        expectBalanced (records, c.name);
        EXPECT_EQ (h.processor.currentNote.load(), -1) << c.name;
        if (std::string (c.name) != "Steady to Drums")
        {
            // Out of Free mode a note never sounds detuned: the wheel is centred first.
            h.setParameter ("pitchMode", 0);
            const auto next = h.run (tone);
            ASSERT_FALSE (noteOns (next).empty()) << c.name;
            int bend = lastBend (records);
            for (const auto& r : next)
            {
                if ((r.status & 0xF0) == 0xE0)
                    bend = r.data1 | (r.data2 << 7);
                if ((r.status & 0xF0) == 0x90)
                {
                    EXPECT_EQ (bend, 8192) << c.name << ": note-on " << r.data1 << " with the wheel bent";
                }
            }
        }
    }
}
