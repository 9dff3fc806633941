// Many plug-in instances at once, as a host runs one per track on several threads: each
// instance must hear only its own input, keep the audio thread free of allocations, and share
// nothing unguarded with the others or with the message thread (the ThreadSanitizer build
// reports any race).
#include "ProcessorHarness.h"
#include "RealtimeProbe.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
constexpr int numInstances = 16;

// Kicks and hats every 150 ms, in the given order.
std::vector<float> drumTake (double rate, const std::string& kinds, uint32_t seed)
{
    const int spacing = (int) (0.15 * rate);
    std::vector<std::pair<int, std::vector<float>>> placed;
    for (size_t i = 0; i < kinds.size(); ++i)
        placed.emplace_back ((int) (0.1 * rate) + (int) i * spacing,
                             kinds[i] == 'k' ? testsignals::thump (rate, 0.5f + 0.05f * (float) (i % 5), seed + (uint32_t) i)
                                             : testsignals::hiss (rate, 0.3f + 0.04f * (float) (i % 5), seed + (uint32_t) i));
    return testsignals::placeHits ((int) (0.1 * rate) + (int) kinds.size() * spacing + (int) (0.2 * rate), placed);
}

void setRaw (MoonwhisperProcessor& p, const char* id, float raw)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

juce::MemoryBlock saveState (MoonwhisperProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// What one instance does: its input, its block size and rate, and what the host does to it
// between blocks (parameter changes, state loads) at given blocks.
struct Script
{
    double rate = 44100.0;
    int blockSize = 512;
    std::vector<float> input;
    std::vector<std::pair<int, std::function<void (MoonwhisperProcessor&)>>> betweenBlocks;
};

struct Outcome
{
    std::vector<MidiRecord> midi;
    long allocations = 0;
    long locks = 0;
};

// Runs the script on the calling thread. The real-time probe watches every processBlock.
// After a state load the host flushes with empty blocks until the processor has taken the
// loaded training set over, so its hits meet the same set whatever the message thread was
// doing at that moment.
Outcome play (MoonwhisperProcessor& p, const Script& script)
{
    Outcome out;
    juce::AudioBuffer<float> buffer (2, script.blockSize), empty (2, 0);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    auto process = [&] (juce::AudioBuffer<float>& b)
    {
        RealtimeProbe probe;
        p.processBlock (b, midi);
        out.allocations += probe.allocations();
        out.locks += probe.locks();
    };

    size_t nextStep = 0;
    long long position = 0;
    const int blocks = (int) ((script.input.size() + (size_t) script.blockSize - 1) / (size_t) script.blockSize);
    for (int block = 0; block < blocks; ++block)
    {
        bool loaded = false;
        for (; nextStep < script.betweenBlocks.size() && script.betweenBlocks[nextStep].first == block; ++nextStep)
        {
            script.betweenBlocks[nextStep].second (p);
            loaded = true;
        }
        while (loaded && p.isTrainingHandOverPending())
        {
            process (empty);
            std::this_thread::yield();
        }

        const int n = (int) std::min<long long> (script.blockSize, (long long) script.input.size() - position);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, script.input.data() + position, n);
        process (buffer);
        for (const auto metadata : midi)
        {
            const auto* data = metadata.data;
            out.midi.push_back ({ position + metadata.samplePosition, metadata.samplePosition, data[0],
                                  metadata.numBytes > 1 ? data[1] : 0, metadata.numBytes > 2 ? data[2] : 0 });
        }
        position += n;
    }
    return out;
}

// A state taught with kicks on one pad and hats on another, in Drums mode.
juce::MemoryBlock taughtState (int kickPad, int hatPad, uint32_t seed)
{
    ProcessorHarness maker (44100.0, 512);
    maker.setParameter ("mode", 1);
    maker.processor.setTeachPad (kickPad);
    maker.run (drumTake (44100.0, "kkk", seed));
    maker.processor.setTeachPad (hatPad);
    maker.run (drumTake (44100.0, "hhh", seed + 50));
    maker.processor.setTeachPad (-1);
    return saveState (maker.processor);
}

// The same state with the instance's own settings.
juce::MemoryBlock withSettings (const juce::MemoryBlock& base, std::initializer_list<std::pair<const char*, float>> values)
{
    MoonwhisperProcessor maker;
    maker.setStateInformation (base.getData(), (int) base.getSize());
    for (const auto& [id, raw] : values)
        setRaw (maker, id, raw);
    return saveState (maker);
}

std::function<void (MoonwhisperProcessor&)> load (juce::MemoryBlock state)
{
    return [state] (MoonwhisperProcessor& p) { p.setStateInformation (state.getData(), (int) state.getSize()); };
}

std::function<void (MoonwhisperProcessor&)> set (const char* id, float raw)
{
    return [id, raw] (MoonwhisperProcessor& p) { setRaw (p, id, raw); };
}

std::function<void (MoonwhisperProcessor&)> teach (int pad)
{
    return [pad] (MoonwhisperProcessor& p) { p.setTeachPad (pad); };
}

// Even instances sing, odd ones beatbox; rates, block sizes, inputs and settings differ.
std::vector<Script> makeScripts()
{
    const auto kitA = taughtState (0, 2, 300);
    const auto kitB = taughtState (5, 1, 400);
    MoonwhisperProcessor fresh;
    const auto melodyBase = saveState (fresh);
    const int blockSizes[] = { 64, 128, 256, 441, 512, 1024, 480, 333 };

    std::vector<Script> scripts ((size_t) numInstances);
    for (int i = 0; i < numInstances; ++i)
    {
        auto& s = scripts[(size_t) i];
        s.rate = (i / 2) % 2 == 0 ? 44100.0 : 48000.0;
        s.blockSize = blockSizes[(size_t) (i % 8)];
        const float fi = (float) i;
        if (i % 2 == 0)
        {
            std::vector<int> notes;
            for (int k : { 0, 4, 7, 2, -1 })
                notes.push_back (k < 0 ? -1 : 50 + i + k);
            s.input = testsignals::melody (notes, s.rate, 0.1);
        }
        else
        {
            std::string kinds = "kkhkhhk";
            std::rotate (kinds.begin(), kinds.begin() + i % 7, kinds.end());
            s.input = drumTake (s.rate, kinds, 1000u + (uint32_t) i * 40u);
        }
        const int blocks = (int) (s.input.size() / (size_t) s.blockSize);
        auto at = [blocks] (double fraction) { return (int) (fraction * blocks); };

        if (i % 2 == 0)
        {
            s.betweenBlocks.emplace_back (0, load (withSettings (melodyBase, { { "key", (float) (i % 12) },
                                                                             { "scale", (float) (i % 8) },
                                                                             { "octave", (float) (i % 3 - 1) },
                                                                             { "internalSound", (float) (i % 4 == 0) } })));
            s.betweenBlocks.emplace_back (at (0.3), set ("pitchMode", (float) ((i / 2) % 3)));
            s.betweenBlocks.emplace_back (at (0.45), set ("key", (float) ((i * 5) % 12)));
            s.betweenBlocks.emplace_back (at (0.6), load (withSettings (melodyBase, { { "pitchMode", 1.0f },
                                                                                     { "tracking", (float) (i % 4 == 2) },
                                                                                     { "gate", 0.01f + 0.001f * fi } })));
            s.betweenBlocks.emplace_back (at (0.8), set ("bendRange", (float) (i % 3)));
        }
        else
        {
            s.betweenBlocks.emplace_back (0, load (withSettings (kitA, { { "padNote0", 30.0f + fi },
                                                                         { "padNote2", 60.0f + fi },
                                                                         { "internalSound", (float) (i % 4 == 1) } })));
            s.betweenBlocks.emplace_back (at (0.25), set ("sensitivity", 0.4f + 0.02f * fi));
            s.betweenBlocks.emplace_back (at (0.35), teach (i % 8));
            s.betweenBlocks.emplace_back (at (0.5), teach (-1));
            s.betweenBlocks.emplace_back (at (0.55), set ("padNote2", 80.0f + fi));
            s.betweenBlocks.emplace_back (at (0.7), load (withSettings (kitB, { { "padNote5", 40.0f + fi },
                                                                                { "padNote1", 90.0f + fi } })));
        }
    }
    return scripts;
}

// The same messages in the same order at the same samples. The one difference allowed is the
// defined one: a drum hit whose capture completed while the message thread held the example
// list (a save copying it) comes out at the start of a later block instead.
void expectSameMidi (const std::vector<MidiRecord>& alone, const std::vector<MidiRecord>& together, int instance,
                     int& deferred)
{
    ASSERT_EQ (together.size(), alone.size()) << "instance " << instance;
    for (size_t k = 0; k < alone.size(); ++k)
    {
        const auto& a = alone[k];
        const auto& b = together[k];
        EXPECT_EQ (b.status, a.status) << "instance " << instance << ", message " << k;
        EXPECT_EQ (b.data1, a.data1) << "instance " << instance << ", message " << k;
        EXPECT_EQ (b.data2, a.data2) << "instance " << instance << ", message " << k;
        if (b.position == a.position)
            continue;
        ++deferred;
        EXPECT_EQ (a.status & 0x0F, 9) << "only drum hits may wait; instance " << instance << ", message " << k;
        EXPECT_GT (b.position, a.position) << "instance " << instance << ", message " << k;
        EXPECT_LE (b.offset, 1) << "a waiting hit comes out at a block start; instance " << instance;
    }
}

bool isCompleteState (const juce::MemoryBlock& block)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (xml == nullptr || xml->getTagName() != "PARAMS")
        return false;
    auto* training = xml->getChildByName ("BEATBOX_TRAINING");
    if (training == nullptr || xml->getChildElement (xml->getNumChildElements() - 1) != training)
        return false;
    for (auto* ex : training->getChildIterator())
        if (! ex->getStringAttribute ("f").startsWith ("72."))
            return false;
    return true;
}
} // namespace

TEST (ManyInstances, SixteenProcessorsOnTheirOwnThreadsHearOnlyTheirOwnInput)
{
    const auto scripts = makeScripts();

    // Each instance alone first, on this thread.
    std::vector<Outcome> alone;
    for (const auto& script : scripts)
    {
        ProcessorHarness h (script.rate, script.blockSize);
        alone.push_back (play (h.processor, script));
    }

    // Then all at once: one thread each, while this (the message) thread opens and closes
    // editors, saves states and runs the message loop (timers, parameter attachments).
    std::vector<std::unique_ptr<ProcessorHarness>> instances;
    for (const auto& script : scripts)
        instances.push_back (std::make_unique<ProcessorHarness> (script.rate, script.blockSize));

    std::vector<Outcome> together ((size_t) numInstances);
    std::atomic<bool> go { false };
    std::atomic<int> finished { 0 };
    std::vector<std::thread> audioThreads;
    for (int i = 0; i < numInstances; ++i)
        audioThreads.emplace_back ([&, i]
        {
            while (! go.load())
                std::this_thread::yield();
            together[(size_t) i] = play (instances[(size_t) i]->processor, scripts[(size_t) i]);
            ++finished;
        });

    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors ((size_t) numInstances);
    int saves = 0, badSaves = 0, editorsOpened = 0;
    go = true;
    for (int step = 0; finished.load() < numInstances; ++step)
    {
        auto& editor = editors[(size_t) (step * 5 % numInstances)];
        if (editor != nullptr)
            editor.reset();
        else
        {
            editor.reset (instances[(size_t) (step * 5 % numInstances)]->processor.createEditor());
            ++editorsOpened;
        }

        for (int k = 0; k < 4; ++k)
        {
            const auto saved = saveState (instances[(size_t) ((step * 4 + k) * 3 % numInstances)]->processor);
            ++saves;
            if (! isCompleteState (saved))
                ++badSaves;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    for (auto& thread : audioThreads)
        thread.join();
    for (auto& editor : editors)
        editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    int deferred = 0;
    for (int i = 0; i < numInstances; ++i)
    {
        const auto& a = alone[(size_t) i];
        const auto& t = together[(size_t) i];
        EXPECT_FALSE (a.midi.empty()) << "instance " << i << " wrote nothing to compare";
        expectSameMidi (a.midi, t.midi, i, deferred);
        EXPECT_EQ (t.allocations, 0) << "instance " << i;
        EXPECT_EQ (t.locks, 0) << "instance " << i;
    }
    EXPECT_GT (editorsOpened, 0);
    EXPECT_GT (saves, 0);
    EXPECT_EQ (badSaves, 0);
    RecordProperty ("deferredHits", deferred);
    RecordProperty ("saves", saves);
    RecordProperty ("editorsOpened", editorsOpened);
}
