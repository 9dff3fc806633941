#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

// Keeps a component's whole picture, its children included, at the screen's pixel scale, and
// paints again only the areas asked for (by `repaint` of the component or of a child) since the
// last paint, each on its own. The screen is then copied from it. So a repaint of a few small
// areas costs the painting in those areas alone, however many controls lie elsewhere in the
// window, and uncovering the window costs a copy.
//
// The areas are painted into the picture one by one with a clip of one rectangle each (a clip
// made of many small rectangles makes every shape drawn in it slow), each with the very pixels
// a paint of the whole component gives, and the screen is copied from it with an image fill,
// which keeps to the screen's clip however many rectangles it has.
//
// The owner can also ask for an area whose every pixel one number, a key, fixes for as long as
// nothing else is repainted there (a twinkling star: its colour). Such an area is painted once
// for each key and kept; asked for again with a kept key, it is copied. A repaint of anything
// else forgets the pictures kept where it lies.
class FrameCache : public juce::CachedComponentImage
{
public:
    explicit FrameCache (juce::Component& owner);

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // Repaints an area whose pixels `key` fixes, as above (`repaint` of the owner, in the end).
    void repaintKnown (juce::Rectangle<int> area, juce::uint64 key);

    // Where letters may be drawn, by the owner's paint or by its children (until the owner
    // tells, anywhere in a child's bounds): painting an area near them costs a little more, to
    // keep them exact.
    void setLetterAreas (juce::RectangleList<int> areas);

private:
    void paintArea (juce::Graphics& painter, juce::Rectangle<int> area);
    juce::Rectangle<int> inPixels (juce::Rectangle<int> area) const;
    bool copyKept (juce::Rectangle<int> area, juce::uint64 key);
    void keep (juce::Rectangle<int> area, juce::uint64 key);
    void forgetKept (juce::Rectangle<int> area);

    juce::Component& owner;
    juce::Image image;
    float imageScale = 0.0f;
    std::vector<juce::Rectangle<int>> stale, staleBeingPainted;   // in the owner's coordinates
    bool allStale = true;
    juce::RectangleList<int> letterAreas;
    bool ownerSetLetters = false;
    std::vector<juce::uint8> aside;   // the pixels around an area while it is painted

    struct Known
    {
        juce::Rectangle<int> area;
        juce::uint64 key;
    };
    std::vector<Known> known, knownBeingPainted;   // asked for since the last paint
    bool askingKnown = false;
    struct KeptArea
    {
        juce::Rectangle<int> area;
        std::vector<juce::uint64> keys;
        std::vector<juce::uint8> pictures;   // one after the other, in the order of their keys
    };
    std::map<juce::uint64, KeptArea> kept;   // by area
    size_t keptPictures = 0;

    JUCE_DECLARE_NON_COPYABLE (FrameCache)
};
