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
// The sky's pieces, in the order paintNightSky draws them (it is made of these calls), so a
// window that keeps the still ones can draw the moving ones alone. Each bounds function gives
// the whole pixels its piece can touch, its anti-aliased edge included.
constexpr int numStars = 150;
constexpr int numClouds = 4;
void paintSkyGradient (juce::Graphics& g, juce::Rectangle<int> area);
void paintStar (juce::Graphics& g, juce::Rectangle<int> area, int index, double time);
void paintMoon (juce::Graphics& g, juce::Rectangle<int> area);
void paintDriftingCloud (juce::Graphics& g, juce::Rectangle<int> area, int index, double time);
void paintHill (juce::Graphics& g, juce::Rectangle<int> area);
juce::Rectangle<int> starBounds (juce::Rectangle<int> area, int index);
juce::Colour starColour (juce::Rectangle<int> area, int index, double time);   // its twinkle
juce::Rectangle<int> moonBounds (juce::Rectangle<int> area);
juce::Rectangle<int> cloudBounds (juce::Rectangle<int> area, int index, double time);
juce::Rectangle<int> hillBounds (juce::Rectangle<int> area);
juce::Path hillOutline (juce::Rectangle<int> area);   // the shape paintHill fills

// The parts of paintSheepScene's picture: the fence, which stays, and the sheep with its
// shadow and letters, which move.
juce::Rectangle<int> fenceBounds (juce::Rectangle<float> area);
juce::Rectangle<int> sheepBounds (juce::Rectangle<float> area, float phase, bool asleep, double time);
} // namespace hush
