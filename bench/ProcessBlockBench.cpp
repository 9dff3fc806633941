// Speed of the melody path: processBlock in Melody mode on a sung-like input at 44.1 kHz
// in 512-sample blocks, reported as a real-time factor (seconds of audio per CPU second).

#include "TestSignals.h"
#include "analysis/BeatboxClassifier.h"
#include "analysis/PitchDetector.h"
#include "analysis/OfflinePitchDetector.h"
#include "analysis/PitchFrontEnd.h"
#include "analysis/Resampler.h"
#include "core/plugin/MoonwhisperProcessor.h"
#include "core/takes/MidiEventQueue.h"
#include "core/takes/TakeRecorder.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

std::vector<float> sungInput (double rate = sampleRate)
{
    // Ten seconds of notes with vibrato and rests, as a singer would hum.
    std::vector<float> out;
    const int notes[] = { 57, 60, 62, 64, -1, 67, 65, 64, 62, -1, 60, 59, 57, 55, -1, 60, 64, 67, 72, -1 };
    for (int n : notes)
    {
        auto part = n < 0 ? std::vector<float> ((size_t) (0.5 * rate), 0.0f)
                          : testsignals::voice (testsignals::midiToHz (n), rate, (int) (0.5 * rate), 0.3f, 0.3);
        out.insert (out.end(), part.begin(), part.end());
    }
    return out;
}

// The timed loop: the input, block after block, as a real-time factor.
void timeBlocks (benchmark::State& state, MoonwhisperProcessor& processor, const std::vector<float>& input,
                 juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, double rate = sampleRate)
{
    size_t position = 0;
    long long samples = 0;
    for (auto _ : state)
    {
        if (position + blockSize > input.size())
            position = 0;
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        buffer.copyFrom (1, 0, input.data() + position, blockSize);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        position += blockSize;
        samples += blockSize;
    }
    state.counters["realtime_x"] = benchmark::Counter ((double) samples / rate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed (samples);
}

void processBlockMelody (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MoonwhisperProcessor processor;
    auto* sound = processor.parameters.getParameter ("internalSound");
    sound->setValueNotifyingHost (state.range (0) != 0 ? 1.0f : 0.0f);
    processor.parameters.getParameter ("tracking")->setValueNotifyingHost (state.range (1) != 0 ? 1.0f : 0.0f);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto input = sungInput();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    timeBlocks (state, processor, input, buffer, midi);
}
// tracking 0: Live, 1: Steady.
BENCHMARK (processBlockMelody)->ArgNames ({ "sound", "tracking" })->Args ({ 0, 0 })->Args ({ 0, 1 })->Args ({ 1, 0 });

// The same at a high host rate, where the analysis hears a decimated copy: the detectors'
// work per second of audio stays that of 44.1/48 kHz, the decimator's grows with the rate.
void processBlockMelodyHighRate (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double rate = (double) state.range (0);
    MoonwhisperProcessor processor;
    processor.parameters.getParameter ("internalSound")->setValueNotifyingHost (0.0f);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const auto input = sungInput (rate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    timeBlocks (state, processor, input, buffer, midi, rate);
}
BENCHMARK (processBlockMelodyHighRate)->ArgName ("rate")->Arg (96000)->Arg (192000)->Arg (384000);

// Beatbox-like input: a kick or a hat every 150 ms.
std::vector<float> beatboxInput()
{
    std::vector<std::pair<int, std::vector<float>>> hits;
    for (int i = 0; i < 66; ++i)
        hits.emplace_back (i * 6615, i % 3 == 1 ? testsignals::hiss (sampleRate, 0.4f, (uint32_t) i)
                                                : testsignals::thump (sampleRate, 0.7f, (uint32_t) i));
    return testsignals::placeHits (66 * 6615, hits);
}

// ears 0: Classic, 1: Voice.
void processBlockDrums (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MoonwhisperProcessor processor;
    processor.parameters.getParameter ("internalSound")->setValueNotifyingHost (0.0f);
    auto* mode = processor.parameters.getParameter ("mode");
    mode->setValueNotifyingHost (mode->convertTo0to1 (1.0f));
    processor.parameters.getParameter ("drumEars")->setValueNotifyingHost ((float) state.range (0));
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto input = beatboxInput();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    // Teach two pads with eight hits each first.
    for (int pad : { 0, 2 })
    {
        processor.setTeachPad (pad);
        for (size_t position = 0; position + blockSize <= input.size() / 4; position += blockSize)
        {
            buffer.copyFrom (0, 0, input.data() + position, blockSize);
            buffer.copyFrom (1, 0, input.data() + position, blockSize);
            processor.processBlock (buffer, midi);
        }
    }
    processor.setTeachPad (-1);

    timeBlocks (state, processor, input, buffer, midi);
    state.counters["examples"] = processor.getClassifier().countExamples();
}
BENCHMARK (processBlockDrums)->ArgName ("ears")->Arg (0)->Arg (1);

// One classification against a training set of the given size, taught from 16 sounds.
void classifyAgainst (benchmark::State& state, int examples)
{
    BeatboxClassifier classifier;
    classifier.prepare (sampleRate);
    classifier.reserveRoom (examples);
    std::vector<std::vector<float>> captures;
    for (uint32_t seed = 0; seed < 16; ++seed)
    {
        auto hit = seed % 2 ? testsignals::hiss (sampleRate, 0.4f, seed) : testsignals::thump (sampleRate, 0.7f, seed);
        hit.resize (1024);
        captures.push_back (hit);
    }
    for (int i = 0; i < examples; ++i)
        classifier.addExample (i % 8, captures[(size_t) i % captures.size()].data());

    size_t next = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (classifier.classify (captures[next++ % captures.size()].data()));
    state.counters["examples"] = classifier.countExamples();
}

void classifyWith1024Examples (benchmark::State& state) { classifyAgainst (state, 1024); }
BENCHMARK (classifyWith1024Examples);

void classifyWith5000Examples (benchmark::State& state) { classifyAgainst (state, 5000); }
BENCHMARK (classifyWith5000Examples);

void pitchAnalysis (benchmark::State& state)
{
    PitchDetector detector;
    detector.prepare (sampleRate, 55.0, 2000.0);
    const auto tone = testsignals::voice (220.0, sampleRate, 1024);
    for (float x : tone)
        detector.pushSample (x);
    for (auto _ : state)
        benchmark::DoNotOptimize (detector.analyse());
}
BENCHMARK (pitchAnalysis);

void transform2048 (benchmark::State& state)
{
    PitchDetector detector;
    detector.prepare (sampleRate, 55.0, 2000.0);
    auto re = testsignals::noise (detector.getFftSize(), 1.0f);
    std::vector<float> im ((size_t) detector.getFftSize(), 0.0f);
    for (auto _ : state)
    {
        detector.fftInPlace (re.data(), im.data(), false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (transform2048);

// The converter's offline pitch analysis (OfflinePitchDetector, 2048-sample YIN every 256
// samples), as a real-time factor: on the sung melody, and on a bass two octaves lower
// (36..48, 65 to 131 Hz).
void offlinePitchAnalysis (benchmark::State& state)
{
    auto input = sungInput();
    if (state.range (0) == 1)
    {
        input.clear();
        for (int n : { 36, 38, 40, 41, 43, 45, 47, 48, 43, 40 })
        {
            const auto part = testsignals::voice (testsignals::midiToHz (n), sampleRate, (int) sampleRate, 0.3f, 0.3);
            input.insert (input.end(), part.begin(), part.end());
        }
    }
    long long samples = 0, frames = 0;
    for (auto _ : state)
    {
        OfflinePitchDetector detector;
        detector.prepare (sampleRate, 55.0, 1500.0);
        for (const float x : input)
            frames += detector.pushSample (x).valid ? 1 : 0;
        samples += (long long) input.size();
    }
    benchmark::DoNotOptimize (frames);
    state.counters["realtime"] = benchmark::Counter ((double) samples / sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK (offlinePitchAnalysis)->ArgName ("bass")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// Offline tracking hears every file at 44.1 kHz: the resampler's speed from a file's rate,
// as a real-time factor of the input.
void resampleTo44k (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto input = sungInput (rate);
    std::vector<float> output;
    output.reserve ((size_t) (input.size() * sampleRate / rate) + 1024);
    long long samples = 0;
    for (auto _ : state)
    {
        Resampler resampler (rate, sampleRate);
        output.clear();
        for (size_t i = 0; i + blockSize <= input.size(); i += blockSize)
            resampler.process (input.data() + i, blockSize, output);
        benchmark::DoNotOptimize (output.data());
        samples += (long long) input.size();
    }
    state.counters["realtime"] = benchmark::Counter ((double) samples / rate, benchmark::Counter::kIsRate);
}
BENCHMARK (resampleTo44k)->ArgName ("rate")->Arg (16000)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);
} // namespace

// The takes' two sides: the audio thread pushing a full queue's worth of notes (16384 events,
// more than 40 s of the densest output) and the message thread draining them into a take.
// Items are events; a drain must stay far inside the 50 ms between two of its turns.
void takeQueueFillAndDrain (benchmark::State& state)
{
    MidiEventQueue queue (16384);
    TakeRecorder recorder;
    const size_t events = queue.getCapacity();
    double seconds = 0.0;
    for (auto _ : state)
    {
        recorder.startNewTake();
        for (size_t i = 0; i < events; ++i)
        {
            MidiEventQueue::Event e;
            e.seconds = seconds;
            e.bytes[0] = i % 2 == 0 ? 0x90 : 0x80;
            e.bytes[1] = (uint8_t) (48 + i % 24);
            e.bytes[2] = 100;
            e.size = 3;
            queue.push (e);
            seconds += 0.0025;
        }
        recorder.drain (queue, seconds);
        benchmark::DoNotOptimize (recorder.getTakes().front().events.size());
    }
    state.SetItemsProcessed ((int64_t) (state.iterations() * (int64_t) events));
}
BENCHMARK (takeQueueFillAndDrain)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
