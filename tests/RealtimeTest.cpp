// After prepareToPlay the audio thread never allocates and never waits on a lock. One table of
// scenarios, each run block by block under the real-time probe: the processor with Live and
// with Steady tracking (also at a rate that goes through the decimator), the drum path while
// it classifies, teaches, loads and outgrows its room, the Steady tracker on its own and the
// classifier on its own.
#include "PitchTrack.h"
#include "ProcessorHarness.h"
#include "RealtimeProbe.h"
#include "TestSignals.h"
#include "analysis/BeatboxClassifier.h"
#include "core/takes/MidiEventQueue.h"
#include "core/tracking/SteadyTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace
{
// One scenario's run. Before each block `next` does the host's or the message thread's part,
// outside the probe (fills the buffer, moves a parameter, loads a state), and says whether
// there is a block; `block` is the audio thread's part, watched by the probe. `check` then
// confirms the run went where the scenario says, so a path never taken cannot pass for a
// clean one.
struct AudioRun
{
    std::function<bool (int index)> next;
    std::function<void()> block;
    std::function<void()> check;
};

struct Scenario
{
    std::string name;
    std::function<AudioRun()> setUp;
    // The blocks run on a thread of their own while this one dispatches messages, so the
    // processor's timer works during the run as it does in a host.
    bool withMessageThread = false;
};

struct Tally
{
    long allocations = 0, locks = 0;
};

Tally probeEveryBlock (AudioRun& run)
{
    Tally tally;
    for (int i = 0; run.next (i); ++i)
    {
        RealtimeProbe probe;
        run.block();
        tally.allocations += probe.allocations();
        tally.locks += probe.locks();
    }
    return tally;
}

void runScenario (const Scenario& scenario)
{
    auto run = scenario.setUp();
    Tally tally;
    if (scenario.withMessageThread)
    {
        std::atomic<bool> done { false };
        std::thread audio ([&]
        {
            tally = probeEveryBlock (run);
            done = true;
        });
        while (! done.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        audio.join();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (120);   // a timer check or two
    }
    else
    {
        tally = probeEveryBlock (run);
    }
    EXPECT_EQ (tally.allocations, 0);
    EXPECT_EQ (tally.locks, 0);
    run.check();
}

constexpr double rate = 44100.0;

// A processor playing a signal once per phase; each phase first makes its change between
// blocks, as a host does. Blocks are of random sizes 1..maxBlock, or of maxBlock.
struct Playing
{
    using Phase = std::function<void (Playing&)>;

    Playing (double sampleRate, int blockLimit, std::vector<float> input, bool randomBlockSizes, juce::int64 seed)
        : h (sampleRate, blockLimit), signal (std::move (input)), maxBlock (blockLimit), randomSizes (randomBlockSizes),
          random (seed), buffer (2, blockLimit), position (signal.size())
    {
    }

    bool nextBlock()
    {
        midiEvents += h.midi.getNumEvents();   // the block just played
        if (position >= signal.size())
        {
            if (phase == phases.size())
                return false;
            phases[phase++](*this);
            position = 0;
        }
        const int n = std::min ((int) (signal.size() - position), randomSizes ? 1 + random.nextInt (maxBlock) : maxBlock);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, signal.data() + position, n);
        position += (size_t) n;
        return true;
    }

    void teach (int pad, const std::string& hits, uint32_t seed)
    {
        h.processor.setTeachPad (pad);
        h.run (testsignals::beatbox (hits, h.sampleRate, seed));
        h.processor.setTeachPad (-1);
        h.midi.clear();
    }

    ProcessorHarness h;
    std::vector<float> signal;
    int maxBlock;
    bool randomSizes;
    juce::Random random;
    juce::AudioBuffer<float> buffer;
    std::vector<Phase> phases;
    size_t phase = 0, position;
    long midiEvents = 0;
};

AudioRun runOf (std::shared_ptr<Playing> p, std::function<void (Playing&)> check)
{
    return { [p] (int) { return p->nextBlock(); },
             [p] { p->h.processor.processBlock (p->buffer, p->h.midi); },
             [p, check] { check (*p); } };
}

Playing::Phase melodyWith (int mode, int pitchMode)
{
    return [=] (Playing& p)
    {
        p.h.setParameter ("mode", (float) mode);
        p.h.setParameter ("pitchMode", (float) pitchMode);
    };
}

// Live tracking in every pitch mode; a held note released by a switch to Drums and by a new
// prepare. Block sizes from 1 to 4096 samples.
Scenario liveMelody (double sampleRate)
{
    return { "LiveMelodyAt" + std::to_string ((int) sampleRate) + "Hz", [sampleRate]
    {
        const int maxBlock = 4096;
        auto p = std::make_shared<Playing> (sampleRate, maxBlock,
                                            testsignals::melody ({ 60, 64, -1, 67, 72, 71, -1, 62 }, sampleRate, 0.25),
                                            true, 42);
        p->phases = { melodyWith (0, 0), melodyWith (0, 1), melodyWith (0, 2), melodyWith (0, 0),
                      melodyWith (0, 0), melodyWith (1, 0), melodyWith (0, 0),
                      [=] (Playing& q)
                      {
                          q.h.processor.prepareToPlay (sampleRate, maxBlock);
                          melodyWith (0, 2) (q);
                      } };
        return runOf (p, [] (Playing& q) { EXPECT_GT (q.midiEvents, 0) << "the melody was heard"; });
    } };
}

// Steady tracking in Scale and Free mode, blocks of 1024 samples.
Scenario steadyMelody (double sampleRate)
{
    return { "SteadyMelodyAt" + std::to_string ((int) sampleRate) + "Hz", [sampleRate]
    {
        auto p = std::make_shared<Playing> (sampleRate, 1024,
                                            testsignals::melody ({ 60, 64, -1, 67, 67, 72, -1, 62 }, sampleRate, 0.25),
                                            false, 0);
        p->h.setParameter ("tracking", 1);
        p->phases = { melodyWith (0, 0), melodyWith (0, 2) };
        return runOf (p, [] (Playing& q) { EXPECT_GT (q.midiEvents, 0) << "the melody was heard"; });
    } };
}

// Two taught pads; then classifying, teaching, rebuilding from a loaded tree, hits deferred
// while the message thread holds the list and resolved after, a state loaded and every
// parameter moved, and back to Melody.
// With either ears: the Classic ones, or the Voice ones (their own detector and features,
// the same example list).
Scenario drums (bool voiceEars)
{
    return { voiceEars ? "VoiceDrumsClassifyingTeachingAndLoading" : "DrumsClassifyingTeachingAndLoading", [voiceEars]
    {
        auto p = std::make_shared<Playing> (rate, 512, testsignals::beatbox ("khkhkkhh", rate, 600), true, 3);
        p->h.setParameter ("mode", 1);
        p->h.setParameter ("drumEars", voiceEars ? 1.0f : 0.0f);
        p->teach (0, "k", 10);
        p->teach (2, "h", 20);
        auto held = std::make_shared<std::unique_lock<std::mutex>>();
        auto& processor = p->h.processor;
        p->phases = {
            [] (Playing&) {},                                    // classifying
            [&processor] (Playing&) { processor.setTeachPad (3); },   // teaching
            [&processor] (Playing&)
            {
                processor.setTeachPad (-1);
                processor.handOverTraining (processor.getClassifier().createTrainingTree());
            },
            [&processor, held] (Playing&) { *held = processor.getClassifier().holdExamples(); },
            [held] (Playing&) { *held = {}; },                   // the deferred hits resolved
            [&processor, voiceEars] (Playing& q)
            {
                juce::MemoryBlock saved;
                processor.getStateInformation (saved);
                processor.setStateInformation (saved.getData(), (int) saved.getSize());
                for (auto* param : processor.getParameters())
                    param->setValueNotifyingHost (q.random.nextFloat());
                q.h.setParameter ("mode", 1);
                q.h.setParameter ("drumEars", voiceEars ? 1.0f : 0.0f);
            },
            [] (Playing& q) { q.h.setParameter ("mode", 0); },
        };
        return runOf (p, [] (Playing& q)
        {
            EXPECT_GT (q.h.processor.countPadExamples (3), 0) << "hits were taught";
            EXPECT_GT (q.midiEvents, 0) << "hits were classified";
        });
    } };
}

// A loaded set fills the room reserved at prepareToPlay up to a little more than the free
// room kept ahead; then more hits are taught than that free room holds. The processor's timer
// on the message thread must grow the set while the audio thread teaches.
Scenario drumsOutgrowingTheRoom()
{
    struct State
    {
        ProcessorHarness h { rate, 512 };
        juce::AudioBuffer<float> buffer { 2, 512 };
        std::vector<float> signal;
        int loaded = 0, hits = 0;
        long waits = 0, blocksWithMidi = 0;
    };
    Scenario scenario { "DrumsTeachingMoreHitsThanTheRoomWhileTheMessageThreadMakesRoom", []
    {
        auto s = std::make_shared<State>();
        auto& processor = s->h.processor;
        s->h.setParameter ("mode", 1);
        s->loaded = processor.getClassifier().getRoom() - BeatboxClassifier::minimumFreeRoom - 24;
        juce::ValueTree training ("BEATBOX_TRAINING");
        juce::Random random (11);
        for (int i = 0; i < s->loaded; ++i)
        {
            FeatureVector f;
            for (int k = 0; k < FeatureVector::size; ++k)
                f[k] = random.nextFloat();
            juce::ValueTree child ("EX");
            child.setProperty ("pad", i % 8, nullptr);
            child.setProperty ("f", BeatboxClassifier::encodeFeatures (f), nullptr);
            training.appendChild (child, nullptr);
        }
        processor.handOverTraining (training);
        s->hits = processor.getClassifier().getRoom() - s->loaded + 100;
        s->signal = testsignals::denseBeatbox (s->hits, 2048, rate, 7000);

        auto next = [s] (int block)
        {
            s->blocksWithMidi += s->h.midi.isEmpty() ? 0 : 1;
            if ((size_t) (block + 1) * 512 > s->signal.size())
                return false;
            auto& p = s->h.processor;
            p.setTeachPad (block / 100 % 8);
            // A host runs in real time; this one runs far faster, so when the room runs low
            // it lets the message thread catch up (outside processBlock, which never waits).
            const auto& classifier = p.getClassifier();
            while (classifier.getRoom() - classifier.countExamples() < 64 && s->waits < 3000)
            {
                ++s->waits;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            for (int ch = 0; ch < 2; ++ch)
                s->buffer.copyFrom (ch, 0, s->signal.data() + (size_t) block * 512, 512);
            return true;
        };
        auto check = [s]
        {
            const auto& p = s->h.processor;
            const auto& classifier = p.getClassifier();
            EXPECT_EQ (s->blocksWithMidi, 0) << "taught hits write no MIDI";
            EXPECT_EQ (p.hitCount.load(), s->hits) << "every hit was taught";
            EXPECT_EQ (classifier.countExamples(), s->loaded + s->hits) << "every counted hit was stored";
            int perPad = 0;
            for (int pad = 0; pad < 8; ++pad)
                perPad += p.countPadExamples (pad);
            EXPECT_EQ (perPad, s->loaded + s->hits);
            EXPECT_GE (classifier.getRoom() - classifier.countExamples(), BeatboxClassifier::minimumFreeRoom)
                << "the room stays ahead of the teacher";
        };
        return AudioRun { next, [s] { s->h.processor.processBlock (s->buffer, s->h.midi); }, check };
    } };
    scenario.withMessageThread = true;
    return scenario;
}

// Frame by frame in Free mode: three notes, bends, a release.
Scenario steadyTracker()
{
    struct State
    {
        SteadyTracker segmenter;
        std::vector<NoteEvent> events;
        TrackerSettings settings;
        pitchtrack::Track track;
        PitchResult frame;
        int notes = 0;

        void countNotes()
        {
            for (const auto& e : events)
                notes += e.kind == NoteEvent::NoteOn ? 1 : 0;
            events.clear();
        }
    };
    return { "SteadyTrackerStep", []
    {
        using namespace pitchtrack;
        auto s = std::make_shared<State>();
        s->events.reserve (64);
        s->settings.pitchMode = TrackerSettings::Free;
        s->track = Track().rest (0.1).add (0.3, steady (60.0f)).add (0.3, steady (67.0f)).rest (0.05).add (0.5, steady (67.0f)).rest (0.2);
        auto next = [s] (int i)
        {
            s->countNotes();
            if ((size_t) i >= s->track.frames.size())
                return false;
            const auto& f = s->track.frames[(size_t) i];
            s->frame = { f.frequency, f.clarity, f.level, true };
            return true;
        };
        return AudioRun { next, [s] { s->segmenter.step (s->frame, s->settings, s->events); },
                          [s] { EXPECT_EQ (s->notes, 3); } };
    } };
}

// A 1024-sample capture cut from the start of a hit.
std::vector<float> capture (const std::vector<float>& hit)
{
    std::vector<float> c (1024, 0.0f);
    std::copy (hit.begin(), hit.begin() + (std::ptrdiff_t) std::min<size_t> (hit.size(), 1024), c.begin());
    return c;
}

constexpr int taughtHits = 3500, loadedExamples = 5000;

// Teaching until the reserved room is full and one hit is refused, then on while the message
// side makes room now and then (growing it more than once), then classifying.
Scenario classifierTeaching()
{
    struct State
    {
        BeatboxClassifier classifier;
        std::vector<float> kick = capture (testsignals::thump (44100.0, 0.8f, 1u));
        std::vector<float> hat = capture (testsignals::hiss (44100.0, 0.5f, 2u));
        int room = 0, hit = 0, stored = 0, refused = 0, pad = -1;
        BeatboxClassifier::Teaching outcome {};
    };
    return { "ClassifierTeachingPastItsRoom", []
    {
        auto s = std::make_shared<State>();
        s->classifier.prepare (48000.0);
        s->room = s->classifier.getRoom();
        // Blocks 0..room teach hits 0..room (the last is refused); blocks room+1..total teach
        // hits room..total-1 again with the message side checking; the last block classifies.
        auto next = [s] (int block)
        {
            if (block > 0 && s->hit >= 0)
            {
                s->stored += s->outcome == BeatboxClassifier::Teaching::stored ? 1 : 0;
                s->refused += s->outcome == BeatboxClassifier::Teaching::refused ? 1 : 0;
            }
            if (block > taughtHits + 1)
                return false;
            s->hit = block <= s->room ? block : block <= taughtHits ? block - 1 : -1;
            if (block > s->room && s->hit >= 0 && (s->hit - s->room) % 100 == 0)
                s->classifier.reserveRoom();
            return true;
        };
        auto block = [s]
        {
            if (s->hit >= 0)
                s->outcome = s->classifier.addExample (s->hit % 8, (s->hit % 2 ? s->hat : s->kick).data());
            else
                s->pad = s->classifier.classify (s->kick.data());
        };
        auto check = [s]
        {
            EXPECT_EQ (s->refused, 1) << "the hit beyond the reserved room";
            EXPECT_EQ (s->stored, taughtHits);
            EXPECT_EQ (s->classifier.countExamples(), taughtHits);
            EXPECT_GE (s->pad, 0);
        };
        return AudioRun { next, block, check };
    } };
}

// A saved set larger than the room: refused whole, loaded once the message side has made the
// room it asked for (malformed children skipped), then hits classified against it.
Scenario classifierLoading()
{
    struct State
    {
        BeatboxClassifier classifier;
        juce::ValueTree tree { "BEATBOX_TRAINING" };
        std::vector<std::vector<float>> sounds;
        bool loadedFirst = true, loadedAfterRoom = false;
        int block = 0, undecided = 0;
    };
    return { "ClassifierLoadingAndClassifyingALargeSet", []
    {
        auto s = std::make_shared<State>();
        juce::Random random (5);
        for (int i = 0; i < loadedExamples; ++i)
        {
            FeatureVector f;
            for (int k = 0; k < FeatureVector::size; ++k)
                f[k] = random.nextFloat() * 20.0f - 10.0f;
            juce::ValueTree child ("EX");
            child.setProperty ("pad", i % 8, nullptr);
            child.setProperty ("f", BeatboxClassifier::encodeFeatures (f), nullptr);
            s->tree.appendChild (child, nullptr);
        }
        for (int i = 0; i < 300; ++i)
        {
            juce::ValueTree child ("EX");
            child.setProperty ("pad", 9, nullptr);
            child.setProperty ("f", "72.AAAA", nullptr);
            s->tree.appendChild (child, nullptr);
        }
        for (uint32_t seed = 90000; seed < 90024; ++seed)
            s->sounds.push_back (capture (seed % 2 == 0 ? testsignals::thump (44100.0, 0.5f, seed)
                                                        : testsignals::hiss (44100.0, 0.4f, seed)));
        s->classifier.addExample (1, s->sounds[0].data());

        // Block 0 tries to load the set, block 1 loads it, the others classify one sound each.
        auto next = [s] (int block)
        {
            if (block == 1)
                s->classifier.reserveRoom();   // makes the room the set asked for
            s->block = block;
            return block < 2 + (int) s->sounds.size();
        };
        auto block = [s]
        {
            if (s->block == 0)
                s->loadedFirst = s->classifier.rebuildFromTree (s->tree);
            else if (s->block == 1)
                s->loadedAfterRoom = s->classifier.rebuildFromTree (s->tree);
            else
                s->undecided += s->classifier.classify (s->sounds[(size_t) s->block - 2].data()) < 0 ? 1 : 0;
        };
        auto check = [s]
        {
            EXPECT_FALSE (s->loadedFirst) << "more valid examples than the reserved room";
            EXPECT_TRUE (s->loadedAfterRoom);
            EXPECT_EQ (s->classifier.countExamples(), loadedExamples);
            EXPECT_EQ (s->undecided, 0);
        };
        return AudioRun { next, block, check };
    } };
}

// The takes' queue on its own, as the processor's audio thread uses it: pushed past its room
// (the events beyond it are dropped and counted), drained between blocks, pushed again.
Scenario takeQueue()
{
    struct State
    {
        MidiEventQueue queue { 256 };
        int accepted = 0;
    };
    return { "TakeQueueFullAndDrained", []
    {
        auto s = std::make_shared<State>();
        auto next = [s] (int block)
        {
            MidiEventQueue::Event e;
            if (block % 2 == 0)
                while (s->queue.pop (e)) {}   // the message thread's drain
            return block < 6;
        };
        auto block = [s]
        {
            MidiEventQueue::Event e;
            e.size = 3;
            for (int i = 0; i < 300; ++i)
                s->accepted += s->queue.push (e) ? 1 : 0;
        };
        auto check = [s]
        {
            EXPECT_EQ (s->accepted, 3 * 256) << "a full ring after every drain";
            EXPECT_EQ (s->queue.getDropped(), (uint32_t) (6 * 300 - 3 * 256));
        };
        return AudioRun { next, block, check };
    } };
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> table {
        liveMelody (44100.0),   // the detectors fed directly
        liveMelody (192000.0),  // through the decimator first
        steadyMelody (44100.0),
        steadyMelody (192000.0),
        drums (false),
        drums (true),
        drumsOutgrowingTheRoom(),
        steadyTracker(),
        classifierTeaching(),
        classifierLoading(),
        takeQueue(),
    };
    return table;
}

class AudioThreadScenario : public ::testing::Test
{
public:
    explicit AudioThreadScenario (const Scenario& s) : scenario (s) {}
    void TestBody() override { runScenario (scenario); }

private:
    const Scenario& scenario;
};

// Each scenario is a test of its own: AudioThread.<name>.
[[maybe_unused]] const bool registered = []
{
    for (const auto& s : scenarios())
        ::testing::RegisterTest ("AudioThread", s.name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                 [&s]() -> ::testing::Test* { return new AudioThreadScenario (s); });
    return true;
}();
} // namespace

TEST (RealtimeProbe, SeesAllocationsAndLocks)
{
    juce::CriticalSection lock;
    long allocations = 0, locks = 0, tryLocks = 0;
    {
        RealtimeProbe probe;
        void* volatile block = ::operator new (64);
        ::operator delete (block);
        allocations = probe.allocations();
    }
    {
        RealtimeProbe probe;
        lock.enter();
        lock.exit();
        locks = probe.locks();
    }
    {
        RealtimeProbe probe;
        if (lock.tryEnter())
            lock.exit();
        tryLocks = probe.locks();
    }
    EXPECT_EQ (allocations, 1);
    if (RealtimeProbe::countsLocks())
    {
        EXPECT_EQ (locks, 1);
        EXPECT_EQ (tryLocks, 0) << "a try-lock never waits and is allowed";
    }
}
