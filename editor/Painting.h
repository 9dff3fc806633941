#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's night-sky drawing, as free functions so they can be drawn and checked on
// their own.
namespace hush
{
// A stateless hash in 0..1: stars and clouds keep their places from frame to frame and from
// run to run.
float hashNoise (int index, int channel) noexcept;

// Sky gradient, 150 twinkling stars, the moon with its halo and craters, four drifting
// clouds and the hill; `time` in seconds drives the twinkle and the drift.
void paintNightSky (juce::Graphics& g, juce::Rectangle<int> area, double time);

// Three overlapping puffs on a flat rounded base.
void paintCloud (juce::Graphics& g, float x, float y, float width, float height, juce::Colour colour);

// The fence and the sheep: jumping over the fence at `phase` 0..1, or asleep on the far side
// (breathing, with drifting "z" letters).
void paintSheepScene (juce::Graphics& g, juce::Rectangle<float> area, float phase, bool asleep, double time);
} // namespace hush
