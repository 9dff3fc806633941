#include "editor/FrameCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// More stale areas than this (a window that is not painted for a while, say while minimised,
// still ticks) and the whole picture is painted again instead.
constexpr size_t maxStaleAreas = 1000;

// Wider than any letter the window draws (its largest type is 30 pixels high).
constexpr int widestLetter = 48;

// More kept pictures than this and all are forgotten (a star keeps one for each of the hundred
// or so colours of its twinkle).
constexpr size_t maxKeptPictures = 40000;

juce::uint64 areaKey (juce::Rectangle<int> r)
{
    return (juce::uint64) (juce::uint16) r.getX() << 48 | (juce::uint64) (juce::uint16) r.getY() << 32
           | (juce::uint64) (juce::uint16) r.getWidth() << 16 | (juce::uint64) (juce::uint16) r.getHeight();
}
} // namespace

FrameCache::FrameCache (juce::Component& c) : owner (c)
{
}

bool FrameCache::invalidateAll()
{
    allStale = true;
    stale.clear();
    known.clear();
    kept.clear();
    keptPictures = 0;
    return true;
}

bool FrameCache::invalidate (const juce::Rectangle<int>& area)
{
    if (askingKnown || allStale)
        return true;
    const auto inside = area.getIntersection (owner.getLocalBounds());
    if (inside.isEmpty())
        return true;
    forgetKept (inside);

    // Painting an area has a cost of its own besides its pixels: an area inside another is
    // painted with it, and two that touch are painted as one when that adds no pixels.
    const auto size = [] (juce::Rectangle<int> r) { return r.getWidth() * r.getHeight(); };
    for (auto& r : stale)
    {
        const auto both = r.getUnion (inside);
        if (size (both) <= size (r) + size (inside))
        {
            r = both;
            return true;
        }
    }
    stale.erase (std::remove_if (stale.begin(), stale.end(), [&inside] (auto r) { return inside.contains (r); }), stale.end());
    if (stale.size() >= maxStaleAreas)
        return invalidateAll();
    stale.push_back (inside);
    return true;
}

void FrameCache::repaintKnown (juce::Rectangle<int> area, juce::uint64 key)
{
    const auto inside = area.getIntersection (owner.getLocalBounds());
    if (inside.isEmpty())
        return;
    if (! allStale)
    {
        // The newest key of an area is the one its pixels will have.
        auto same = std::find_if (known.begin(), known.end(), [&inside] (const Known& k) { return k.area == inside; });
        if (same != known.end())
            same->key = key;
        else if (known.size() >= maxStaleAreas)
            invalidateAll();
        else
            known.push_back ({ inside, key });
    }
    const juce::ScopedValueSetter<bool> asking (askingKnown, true);
    owner.repaint (inside);
}

void FrameCache::releaseResources()
{
    image = {};
    invalidateAll();
}

void FrameCache::paint (juce::Graphics& g)
{
    const auto bounds = owner.getLocalBounds();
    if (bounds.isEmpty())
        return;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = juce::jmax (1, (int) std::ceil ((float) bounds.getWidth() * scale));
    const int height = juce::jmax (1, (int) std::ceil ((float) bounds.getHeight() * scale));

    if (image.isNull() || image.getWidth() != width || image.getHeight() != height || imageScale != scale)
    {
        invalidateAll();
        image = juce::Image (juce::Image::ARGB, width, height, true);
        imageScale = scale;
    }
    if (allStale)
    {
        stale.assign (1, bounds);
        allStale = false;
    }

    // A control that asks for a repaint while painted adds to the lists again.
    staleBeingPainted.swap (stale);
    knownBeingPainted.swap (known);
    stale.clear();
    known.clear();
    if (! staleBeingPainted.empty() || ! knownBeingPainted.empty())
    {
        juce::Graphics painter (image);
        painter.addTransform (juce::AffineTransform::scale (scale));
        for (const auto& k : knownBeingPainted)
        {
            if (copyKept (k.area, k.key))
                continue;
            paintArea (painter, k.area);
            keep (k.area, k.key);
        }
        for (const auto& area : staleBeingPainted)
            paintArea (painter, area);
    }

    auto fill = juce::FillType (image, juce::AffineTransform::scale (1.0f / scale));
    fill.setOpacity (owner.getAlpha());
    juce::Graphics::ScopedSaveState saved (g);
    g.setFillType (fill);
    g.fillRect (bounds);
}

juce::Rectangle<int> FrameCache::inPixels (juce::Rectangle<int> area) const
{
    return (area.toFloat() * imageScale).getSmallestIntegerContainer().getIntersection (image.getBounds());
}

bool FrameCache::copyKept (juce::Rectangle<int> area, juce::uint64 key)
{
    const auto place = kept.find (areaKey (area));
    if (place == kept.end() || place->second.area != area)
        return false;
    const auto& keys = place->second.keys;
    const auto found = std::find (keys.begin(), keys.end(), key);
    if (found == keys.end())
        return false;
    const auto pixels = inPixels (area);
    const juce::Image::BitmapData data (image, pixels.getX(), pixels.getY(), pixels.getWidth(), pixels.getHeight(),
                                        juce::Image::BitmapData::writeOnly);
    const auto rowBytes = (size_t) (pixels.getWidth() * data.pixelStride);
    const auto* picture = place->second.pictures.data() + (size_t) (found - keys.begin()) * rowBytes * (size_t) pixels.getHeight();
    for (int y = 0; y < pixels.getHeight(); ++y)
        std::memcpy (data.getLinePointer (y), picture + (size_t) y * rowBytes, rowBytes);
    return true;
}

void FrameCache::keep (juce::Rectangle<int> area, juce::uint64 key)
{
    if (keptPictures >= maxKeptPictures)
    {
        kept.clear();
        keptPictures = 0;
    }
    auto& place = kept[areaKey (area)];
    if (place.area != area)
    {
        keptPictures -= place.keys.size();
        place = { area, {}, {} };
    }
    if (std::find (place.keys.begin(), place.keys.end(), key) != place.keys.end())
        return;
    const auto pixels = inPixels (area);
    const juce::Image::BitmapData data (image, pixels.getX(), pixels.getY(), pixels.getWidth(), pixels.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    const auto rowBytes = (size_t) (pixels.getWidth() * data.pixelStride);
    const auto start = place.pictures.size();
    place.pictures.resize (start + rowBytes * (size_t) pixels.getHeight());
    for (int y = 0; y < pixels.getHeight(); ++y)
        std::memcpy (place.pictures.data() + start + (size_t) y * rowBytes, data.getLinePointer (y), rowBytes);
    place.keys.push_back (key);
    ++keptPictures;
}

void FrameCache::forgetKept (juce::Rectangle<int> area)
{
    for (auto place = kept.begin(); place != kept.end();)
    {
        if (place->second.area.intersects (area))
        {
            keptPictures -= place->second.keys.size();
            place = kept.erase (place);
        }
        else
        {
            ++place;
        }
    }
}

void FrameCache::setLetterAreas (juce::RectangleList<int> areas)
{
    letterAreas = std::move (areas);
    ownerSetLetters = true;
}

void FrameCache::paintArea (juce::Graphics& painter, juce::Rectangle<int> area)
{
    // JUCE draws a shape with the pixels a paint of the whole picture gives everywhere in a
    // clip but next to its left and right edges: a path's edges that lie right of the clip go
    // onto its last column; a run of partly covered pixels that the left edge cuts starts there,
    // and the first pixel of a run is blended with other rounding than the rest; and a letter
    // whose row a clip edge cuts loses what spills past its own bounds (up to a pixel right of
    // them). So the area is painted with a clip a column wider on either side and, where letters
    // may be drawn, wider on the left by more than the widest letter (or to where the letters
    // begin), and the pixels of those extra columns are put back as they were.
    const auto reach = area.withLeft (area.getX() - widestLetter);
    int left = area.getX() - 1;
    auto mayCut = [&reach, &left] (juce::Rectangle<int> letters)
    {
        if (letters.intersects (reach))
            left = juce::jmin (left, juce::jmax (reach.getX(), letters.getX() - 1));
    };
    if (ownerSetLetters)
    {
        for (const auto& letters : letterAreas)
            mayCut (letters);
    }
    else
    {
        for (auto* child : owner.getChildren())
            if (child->isVisible())
                mayCut (child->getBounds());
    }
    const auto wider = area.withLeft (left).withRight (area.getRight() + 1);

    const auto pixels = inPixels (area), widerPixels = inPixels (wider);
    const juce::Rectangle<int> spares[] = { widerPixels.withRight (pixels.getX()), widerPixels.withLeft (pixels.getRight()) };

    // Keeps (or puts back) the pixels of the extra columns.
    auto exchange = [this, &spares] (bool keep)
    {
        auto* saved = aside.data();
        for (const auto& spare : spares)
        {
            if (spare.isEmpty())
                continue;
            const juce::Image::BitmapData data (image, spare.getX(), spare.getY(), spare.getWidth(), spare.getHeight(),
                                                keep ? juce::Image::BitmapData::readOnly : juce::Image::BitmapData::writeOnly);
            const auto rowBytes = (size_t) (spare.getWidth() * data.pixelStride);
            for (int y = 0; y < spare.getHeight(); ++y, saved += rowBytes)
            {
                if (keep)
                    std::memcpy (saved, data.getLinePointer (y), rowBytes);
                else
                    std::memcpy (data.getLinePointer (y), saved, rowBytes);
            }
        }
    };
    aside.resize ((size_t) (spares[0].getWidth() * spares[0].getHeight() + spares[1].getWidth() * spares[1].getHeight()) * 4);
    exchange (true);
    {
        juce::Graphics::ScopedSaveState saved (painter);
        painter.reduceClipRegion (wider);
        painter.getInternalContext().setFill (juce::Colours::transparentBlack);
        painter.getInternalContext().fillRect (wider, true);
        painter.setColour (juce::Colours::black);
        owner.paintEntireComponent (painter, true);
    }
    exchange (false);
}
