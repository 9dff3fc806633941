// How long one full repaint of the window takes (it repaints about 30 times a second, so it
// must stay well under 33 ms): the editor with its controls, painted into an image.

#include "core/plugin/MoonwhisperProcessor.h"
#include "editor/MoonwhisperEditor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
void paintWholeEditor (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MoonwhisperProcessor processor;
    auto editor = std::make_unique<MoonwhisperEditor> (processor);
    processor.inputPeak.store (0.1f);
    juce::Image image (juce::Image::ARGB, 560, 640, true);

    for (auto _ : state)
    {
        editor->timerCallback();   // advances the clouds, the stars and the sheep
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (paintWholeEditor)->Unit (benchmark::kMillisecond);
} // namespace
