#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One teaching row of the editor: the pad's name (lit while it is being taught), a button
// that forgets its examples, its MIDI note and how many examples it holds.
struct PadRow
{
    juce::TextButton nameButton;
    juce::TextButton clearButton { "x" };
    juce::Slider noteSlider;
    juce::Label countLabel;
};
