/*
 * Runs the whole processor in drum mode and checks the MIDI it writes for hits it has been taught.
 * Hits are taught by playing them with a teach pad set, and later hits come out as note-on and
 * note-off pairs on channel 10 with the note of the recognised pad. The example list is shared
 * between the audio and message sides, so several tests hold it during a block and expect the work
 * to be finished in a later one. The last test runs both sides on real threads.
 */
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr double rate = 44100.0;

// Kicks and hats at 200 ms spacing, in the given order.
std::vector<float> pattern (const std::string& hits, uint32_t seedBase = 100u)
{
    return testsignals::beatbox (hits, rate, seedBase);
}

// GoogleTest builds a new fixture for each test, so pads taught in one are unknown in the next.
class DrumFixture : public ::testing::Test
{
protected:
    ProcessorHarness h { rate, 512 };

    void SetUp() override { h.setParameter ("mode", 1); }

    // Plays the hits as examples for one pad and then turns teaching off, so that later runs are
    // classified. Each letter must be counted as one hit: "kkkk" has to raise hitCount by 4, or
    // the example counts checked afterwards would be wrong.
    void teach (int pad, const std::string& hits, uint32_t seed)
    {
        h.processor.setTeachPad (pad);
        const int before = h.processor.hitCount.load();
        EXPECT_TRUE (h.run (pattern (hits, seed)).empty()) << "taught hits write no MIDI";
        EXPECT_EQ (h.processor.hitCount.load() - before, (int) hits.size());
        EXPECT_EQ (h.processor.lastHitPad.load(), pad);
        h.processor.setTeachPad (-1);
    }
};

std::vector<int> drumNotes (const std::vector<MidiRecord>& records)
{
    std::vector<int> notes;
    // 0x99 is a note-on on channel 10. The 0x89 note-offs are left out, so the result has one note
    // per hit.
    for (const auto& r : records)
        if (r.status == 0x99)
            notes.push_back (r.data1);
    return notes;
}
} // namespace

TEST_F (DrumFixture, TaughtSoundsAreRecognisedOnChannel10)
{
    EXPECT_TRUE (h.run (pattern ("kh")).empty()) << "no taught pads, no drum notes";

    teach (0, "kkkk", 10);
    teach (2, "hhhh", 20);
    EXPECT_EQ (h.processor.countPadExamples (0), 4);
    EXPECT_EQ (h.processor.countPadExamples (2), 4);

    const auto records = h.run (pattern ("khkkhh", 300));
    EXPECT_EQ (drumNotes (records), (std::vector<int> { 36, 42, 36, 36, 42, 42 }));
    // Records are read as pairs, which relies on each note-off directly following its note-on.
    for (size_t i = 0; i + 1 < records.size(); i += 2)
    {
        EXPECT_EQ (records[i].status, 0x99);
        EXPECT_GE (records[i].data2, 60);
        EXPECT_EQ (records[i + 1].status, 0x89);
        EXPECT_EQ (records[i + 1].data1, records[i].data1);
        EXPECT_EQ (records[i + 1].data2, 0);
        EXPECT_EQ (records[i + 1].position, records[i].position + 1);
    }
    EXPECT_EQ (h.processor.lastHitPad.load(), 2);

    // A pad's note follows its parameter.
    h.setParameter ("padNote2", 44);
    EXPECT_EQ (drumNotes (h.run (pattern ("hk", 400))), (std::vector<int> { 44, 36 }));

    // Clearing a pad takes effect at once.
    h.processor.clearPadExamples (2);
    EXPECT_EQ (h.processor.countPadExamples (2), 0);
    EXPECT_EQ (drumNotes (h.run (pattern ("h", 500))), (std::vector<int> { 36 })) << "only the kick is left";
}

// The Voice ears in the processor: they count and use only the pads taught with them (a pad
// taught with Classic shows as untaught to them), teach and play on channel 10 as Classic
// does, and "x" forgets a pad for both.
TEST_F (DrumFixture, VoiceEarsUseThePadsTaughtWithThem)
{
    teach (0, "kkkk", 10);   // Classic
    h.setParameter ("drumEars", 1);
    EXPECT_EQ (h.processor.countPadExamples (0), 0) << "Classic examples are not the Voice ears'";

    teach (0, "kkkk", 30);
    teach (2, "hhhh", 40);
    EXPECT_EQ (h.processor.countPadExamples (0), 4);
    // 4 Classic and 4 Voice examples for pad 0. The processor's own count above gives only the 4
    // that the chosen ears use.
    EXPECT_EQ (h.processor.getClassifier().countPadExamples (0), 8) << "the list keeps both";
    EXPECT_EQ (drumNotes (h.run (pattern ("khkkhh", 300))), (std::vector<int> { 36, 42, 36, 36, 42, 42 }));

    h.processor.clearPadExamples (0);
    EXPECT_EQ (h.processor.countPadExamples (0), 0);
    // Back to Classic, which counts examples taught either way. Pad 0 must be empty here too, as
    // clearing it under Voice has to remove the Classic examples as well.
    h.setParameter ("drumEars", 0);
    EXPECT_EQ (h.processor.countPadExamples (0), 0);
    EXPECT_EQ (h.processor.countPadExamples (2), 4) << "hats taught with Voice count for Classic too";
}

TEST_F (DrumFixture, NoteOffStaysInsideTheBlock)
{
    teach (4, "k", 10);
    const auto trained = h.processor.getClassifier().createTrainingTree();
    // Gives each run a new processor with the same training, so the detector starts from the same
    // state and the hit lands on the same sample whatever the block size.
    auto freshRun = [&] (int blockSize)
    {
        auto run = std::make_unique<ProcessorHarness> (rate, blockSize);
        run->setParameter ("mode", 1);
        run->processor.handOverTraining (trained);
        return run;
    };

    // Find where the next hit lands, then cut the block so the hit is its last sample.
    const auto signal = pattern ("k", 50);
    auto ones = freshRun (1);
    const auto single = ones->run (signal);
    ASSERT_EQ (single.size(), 2u);
    EXPECT_EQ (single[0].status, 0x99);
    EXPECT_EQ (single[1].status, 0x89);
    EXPECT_EQ (single[0].offset, 0) << "one-sample blocks: both events at offset 0";
    EXPECT_EQ (single[1].offset, 0);
    EXPECT_EQ (single[1].position, single[0].position);

    // With one-sample blocks the position is the exact index of the hit. A block of hitAt + 1
    // samples then ends on it, and an unclamped note-off would fall at hitAt + 1, just outside.
    const int hitAt = (int) single[0].position;
    auto cut = freshRun (512);
    juce::AudioBuffer<float> block (2, hitAt + 1);
    for (int ch = 0; ch < 2; ++ch)
        block.copyFrom (ch, 0, signal.data(), hitAt + 1);
    const auto records = cut->runBlock (block);
    ASSERT_EQ (records.size(), 2u);
    EXPECT_EQ (records[0].status, 0x99);
    EXPECT_EQ (records[0].data1, 41);
    EXPECT_EQ (records[0].offset, hitAt);
    EXPECT_EQ (records[1].status, 0x89);
    EXPECT_EQ (records[1].offset, hitAt) << "note-off clamped to the last sample";
}

TEST_F (DrumFixture, AHitCompletedWhileTheListIsHeldComesOutAtTheNextBlock)
{
    teach (5, "h", 10);
    const auto signal = pattern ("h", 60);
    std::vector<MidiRecord> whileHeld;
    {
        // This thread holds the list and also runs the blocks, so the audio path must give up on a
        // busy list rather than wait for it.
        auto hold = h.processor.getClassifier().holdExamples();
        whileHeld = h.run (signal);
        EXPECT_EQ (h.processor.getDrumDetector().getNumDeferredHits(), 1);
    }
    EXPECT_TRUE (whileHeld.empty());

    const auto next = h.run (std::vector<float> (512, 0.0f));
    ASSERT_EQ (next.size(), 2u);
    EXPECT_EQ (next[0].status, 0x99);
    EXPECT_EQ (next[0].data1, 39);
    EXPECT_EQ (next[0].offset, 0);
    EXPECT_EQ (next[1].offset, 1);
    EXPECT_EQ (h.processor.lastHitPad.load(), 5);

    // Teaching the same way: the example is stored once the list is free.
    h.processor.setTeachPad (7);
    {
        auto hold = h.processor.getClassifier().holdExamples();
        h.run (signal);
    }
    // Still 0 although the list is free again: the example is stored by the next block, not when
    // the hold ends.
    EXPECT_EQ (h.processor.countPadExamples (7), 0);
    EXPECT_TRUE (h.run (std::vector<float> (512, 0.0f)).empty());
    EXPECT_EQ (h.processor.countPadExamples (7), 1);
}

TEST_F (DrumFixture, LoadedTrainingIsTakenOverAtABlockStart)
{
    teach (1, "kk", 10);
    // The tree is a copy: clearing the pad on the next line leaves its two examples in it.
    const auto saved = h.processor.getClassifier().createTrainingTree();
    h.processor.clearPadExamples (1);

    h.processor.handOverTraining (saved);
    EXPECT_TRUE (h.processor.isTrainingHandOverPending());
    {
        auto hold = h.processor.getClassifier().holdExamples();
        h.run (std::vector<float> (512, 0.0f));
    }
    EXPECT_TRUE (h.processor.isTrainingHandOverPending()) << "the list was busy: still pending";
    h.run (std::vector<float> (512, 0.0f));
    EXPECT_FALSE (h.processor.isTrainingHandOverPending());
    EXPECT_EQ (h.processor.countPadExamples (1), 2);
    EXPECT_EQ (drumNotes (h.run (pattern ("k", 70))), (std::vector<int> { 38 }));
}

TEST (DrumConcurrency, AudioAndMessageThreadsShareTheTrainingSet)
{
    ProcessorHarness h (rate, 256);
    h.setParameter ("mode", 1);
    const auto signal = pattern ("khkhhkkhkhkh", 900);

    std::atomic<bool> stop { false };
    std::atomic<int> treesChecked { 0 };
    std::atomic<int> badTrees { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        int round = 0;
        while (! stop.load())
        {
            // Two rounds in three teach: round 0 pad 0, round 1 pad 1, round 2 none, round 3 pad
            // 3. Storing and classifying therefore both meet the other thread's work.
            h.processor.setTeachPad (round % 3 == 2 ? -1 : round % 8);
            // Only whole blocks are played, which keeps the copy inside the signal. Checking stop
            // here as well ends the thread without finishing the pattern.
            for (size_t pos = 0; pos + 256 <= signal.size() && ! stop.load(); pos += 256)
            {
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, signal.data() + pos, 256);
                h.processor.processBlock (buffer, midi);
            }
            ++round;
        }
    });

    const auto deadline = juce::Time::getMillisecondCounter() + 1500;
    int loop = 0;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        int total = 0;
        for (int pad = 0; pad < 8; ++pad)
            total += h.processor.countPadExamples (pad);
        EXPECT_LE (total, h.processor.getClassifier().getRoom()) << "stored only into reserved room";

        // Taken while the audio thread may be storing. Rebuilding it in a separate classifier,
        // with room reserved first, must give as many examples as the tree has children; a
        // half-written one would come up short.
        const auto tree = h.processor.getClassifier().createTrainingTree();
        BeatboxClassifier check;
        check.reserveRoom (tree.getNumChildren());
        check.rebuildFromTree (tree);
        if (check.countExamples() != tree.getNumChildren())
            badTrees++;
        treesChecked++;

        // Clears pad 7 at loop 7, pad 6 at loop 14 and so on through all eight. At loop 77 both
        // branches run, and the tree handed over dates from before the clearing, so it can bring
        // that pad's examples back.
        if (++loop % 7 == 0)
            h.processor.clearPadExamples (loop % 8);
        if (loop % 11 == 0)
            h.processor.handOverTraining (tree);
        std::this_thread::yield();
    }
    // The thread uses h and the signal by reference, so it must be joined before they go. The loop
    // above uses only EXPECT checks, which do not return early past this join.
    stop = true;
    audio.join();

    // Guards against a pass in which hardly any trees were compared.
    EXPECT_GT (treesChecked.load(), 10);
    EXPECT_EQ (badTrees.load(), 0) << "every saved tree is a complete list";
}
