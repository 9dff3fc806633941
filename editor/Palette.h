/*
 * Holds the editor's fixed colours as inline constants, written alpha first, so files that include
 * it share one set; the painting code thins some of them further with withAlpha.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// The night-sky palette shared by the look-and-feel, the painting and the status text.
namespace hush
{
inline const juce::Colour night { 0xFF0D0F2Bu };
inline const juce::Colour accent { 0xFF7FE3D0u };
inline const juce::Colour panel { 0x66231F52u };
inline const juce::Colour outline { 0x552F2A66u };
inline const juce::Colour lavender { 0xFFE7E2F2u };
inline const juce::Colour starlight { 0xFFFFFDF0u };
inline const juce::Colour moonlight { 0xFFFFF3D0u };
inline const juce::Colour skyMid { 0xFF2D2460u };
inline const juce::Colour skyGlow { 0xFF6B4278u };
inline const juce::Colour hint { 0xFF9A93BEu };
inline const juce::Colour skyDeep { 0xFF1A1C48u };
inline const juce::Colour skyHorizon { 0xFF493470u };
// Has to stay opaque, as do the sky's gradient colours: SkyLayers skips changes in stars behind
// the hill.
inline const juce::Colour hill { 0xFF141636u };
inline const juce::Colour cloud { 0xFF37366Du };
inline const juce::Colour cloudRim { 0xFF4D4B8Cu };
inline const juce::Colour fence { 0xFF2A2350u };
inline const juce::Colour wool { 0xFFF3EDF8u };
inline const juce::Colour sheepFace { 0xFF3A3352u };
} // namespace hush
