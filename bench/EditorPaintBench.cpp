// What the window costs. It ticks about 30 times a second, and each tick repaints what moved:
// a frame is a tick plus the window's paint of the areas the tick asked for, in a window kept
// as a host's is (PaintedWindow). 1.67 ms a frame is 5 % of a core. A full repaint, of
// everything from scratch, is what opening the window costs.

#include "core/plugin/MoonwhisperProcessor.h"
#include "editor/MoonwhisperEditor.h"
#include "PaintedWindow.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
// Every pixel of the window painted from scratch: the editor's picture and every control.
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

// A frame of the open window while nothing is sung: the stars twinkle, the clouds drift, the
// sheep sleeps.
void windowFrameWhileIdle (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MoonwhisperProcessor processor;
    MoonwhisperEditor editor (processor);
    PaintedWindow window (editor);
    window.paintAskedFor();
    double pixels = 0.0;

    for (auto _ : state)
    {
        editor.timerCallback();
        const auto painted = window.paintAskedFor();
        for (const auto& r : painted)
            pixels += r.getWidth() * r.getHeight();
        benchmark::ClobberMemory();
    }
    state.counters["pixelsPerFrame"] = benchmark::Counter (pixels / (double) state.iterations());
}
BENCHMARK (windowFrameWhileIdle)->Unit (benchmark::kMillisecond);

// A frame while singing: the level and the note change on every tick, and a drum hit every
// 20 ticks makes the sheep jump.
void windowFrameWhileSinging (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MoonwhisperProcessor processor;
    MoonwhisperEditor editor (processor);
    PaintedWindow window (editor);
    window.paintAskedFor();
    int tick = 0;
    double pixels = 0.0;

    for (auto _ : state)
    {
        ++tick;
        processor.inputPeak.store (0.02f + 0.01f * (float) (tick % 13));
        processor.currentNote.store (60 + tick / 8 % 12);
        if (tick % 20 == 0)
            processor.hitCount.fetch_add (1);
        editor.timerCallback();
        const auto painted = window.paintAskedFor();
        for (const auto& r : painted)
            pixels += r.getWidth() * r.getHeight();
        benchmark::ClobberMemory();
    }
    state.counters["pixelsPerFrame"] = benchmark::Counter (pixels / (double) state.iterations());
}
BENCHMARK (windowFrameWhileSinging)->Unit (benchmark::kMillisecond);
} // namespace
