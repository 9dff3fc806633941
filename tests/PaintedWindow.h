#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A stand-in, without a screen, for the window a host or the standalone program gives the
// editor: the editor is its only child, the areas it asks to repaint are collected as a
// window's are, and paintAskedFor paints just those areas into a picture of the screen that
// keeps whatever was painted before, with a clip of all of them at once, as a window does.
class PaintedWindow
{
public:
    explicit PaintedWindow (juce::Component& content, float scale = 1.0f);
    ~PaintedWindow();

    // Paints the areas asked for since the last paint and returns them (in the content's
    // coordinates); the first paint, and the first after a change of scale, is of everything.
    juce::RectangleList<int> paintAskedFor();

    // What was asked for since the last paint.
    const juce::RectangleList<int>& askedFor() const { return asked; }

    // The screen's pixels, at the window's scale.
    const juce::Image& screen() const { return screenImage; }

    // Moves the window to a screen of another pixel scale.
    void setScale (float newScale);

private:
    struct Recorder;

    juce::Component& content;
    juce::Component window;
    juce::Image screenImage;
    juce::RectangleList<int> asked;
    float scale;

    JUCE_DECLARE_NON_COPYABLE (PaintedWindow)
};
