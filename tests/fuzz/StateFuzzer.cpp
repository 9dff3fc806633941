// libFuzzer target: arbitrary bytes as a saved plug-in state, then a few blocks of audio and
// a save. A crash, a sanitizer report, output that is not finite, or a saved state that does
// not come back byte for byte through load and save again is a finding.

#include "core/plugin/MoonwhisperProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace
{
const std::vector<float>& input()
{
    // A sung tone with a few percussive bursts on top: both modes find something in it.
    static const std::vector<float> signal = []
    {
        std::vector<float> s (4096);
        uint32_t noise = 1;
        for (size_t i = 0; i < s.size(); ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const float burst = (i % 1500) < 200 ? 0.5f * ((float) (noise >> 8) / 8388608.0f - 1.0f) : 0.0f;
            s[i] = 0.3f * std::sin (2.0f * 3.14159265f * 220.0f * (float) i / 44100.0f) + burst;
        }
        return s;
    }();
    return signal;
}

juce::MemoryBlock save (MoonwhisperProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void fail (const char* what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Made once and never destroyed: JUCE's shutdown order does not suit static destruction.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRuntime);

    // Two processors reused for every input (making them is slower than a run), each brought
    // back to a fresh processor's state before use.
    static auto* processor = new MoonwhisperProcessor();
    static auto* reloaded = new MoonwhisperProcessor();
    static const juce::MemoryBlock freshState = save (*processor);

    if (size > (1u << 20))
        return 0;

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    auto restart = [&] (MoonwhisperProcessor& p)
    {
        p.setStateInformation (freshState.getData(), (int) freshState.getSize());
        p.setRateAndBufferSizeDetails (44100.0, 512);
        p.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> none (2, 0);
        p.processBlock (none, midi);
    };

    restart (*processor);
    processor->setStateInformation (data, (int) size);

    const auto& signal = input();
    for (int block = 0; block < 4; ++block)
    {
        buffer.setSize (2, 512, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, signal.data() + block * 512, 512);
        processor->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    fail ("output is not finite");
        for (const auto metadata : midi)
            if (metadata.numBytes != 3 || metadata.samplePosition < 0 || metadata.samplePosition >= 512)
                fail ("malformed MIDI event");
    }

    // What was saved must come back unchanged, before and after the audio thread takes it.
    const auto first = save (*processor);
    restart (*reloaded);
    reloaded->setStateInformation (first.getData(), (int) first.getSize());
    if (save (*reloaded) != first)
        fail ("save, load, save changed the state");
    juce::AudioBuffer<float> none (2, 0);
    reloaded->processBlock (none, midi);
    if (save (*reloaded) != first)
        fail ("the state changed once the audio thread took it over");
    return 0;
}
