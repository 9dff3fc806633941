#include "PaintedWindow.h"

#include <cmath>

// Sits in the window component where a buffered picture would, and so hears every repaint that
// reaches the window from its child: it notes the area instead of painting.
struct PaintedWindow::Recorder : juce::CachedComponentImage
{
    explicit Recorder (PaintedWindow& w) : owner (w) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        owner.asked.add (owner.window.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        owner.asked.add (area.getIntersection (owner.window.getLocalBounds()));
        return false;
    }
    void releaseResources() override {}

    PaintedWindow& owner;
};

PaintedWindow::PaintedWindow (juce::Component& c, float s) : content (c), scale (s)
{
    window.setCachedComponentImage (new Recorder (*this));
    window.setBounds (content.getLocalBounds());
    window.addAndMakeVisible (content);
    window.setVisible (true);
    setScale (s);
}

PaintedWindow::~PaintedWindow()
{
    window.removeChildComponent (&content);
}

void PaintedWindow::setScale (float newScale)
{
    scale = newScale;
    screenImage = juce::Image (juce::Image::ARGB, (int) std::ceil ((float) window.getWidth() * scale),
                               (int) std::ceil ((float) window.getHeight() * scale), true);
    asked.add (window.getLocalBounds());
}

juce::RectangleList<int> PaintedWindow::paintAskedFor()
{
    auto painted = asked;
    asked.clear();
    if (painted.isEmpty())
        return painted;

    // As a window does: the areas in screen pixels, each cleared, then one paint with all of
    // them as its clip.
    juce::RectangleList<int> pixels;
    for (const auto& area : painted)
        pixels.add ((area.toFloat() * scale).getSmallestIntegerContainer());
    for (const auto& area : pixels)
        screenImage.clear (area);
    juce::LowLevelGraphicsSoftwareRenderer context (screenImage, {}, pixels);
    context.addTransform (juce::AffineTransform::scale (scale));
    juce::Graphics g (context);
    window.paintEntireComponent (g, true);
    return painted;
}
