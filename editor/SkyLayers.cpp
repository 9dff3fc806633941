#include "editor/SkyLayers.h"

#include <cmath>

namespace hush
{
void SkyLayers::placeFor (juce::Rectangle<int> area)
{
    if (area == placedArea)
        return;
    placedArea = area;
    moon = moonBounds (area);
    hill = hillBounds (area);

    // The hill is opaque and drawn after the stars: a star whose pixels all lie inside it
    // never shows, however it twinkles. The hill's edge bends too gently to dip between the
    // corners of a few pixels, so the corners tell.
    const auto hillShape = hillOutline (area);
    for (int i = 0; i < numStars; ++i)
    {
        const auto box = starBounds (area, i);
        stars[(size_t) i] = box;
        const auto around = box.expanded (1).toFloat();
        behindHill[(size_t) i] = hillShape.contains (around.getTopLeft()) && hillShape.contains (around.getTopRight())
                                 && hillShape.contains (around.getBottomLeft()) && hillShape.contains (around.getBottomRight());
    }
    // A star alone in its pixels has them fixed by its own colour; one that shares them with
    // another star, by both.
    for (int i = 0; i < numStars; ++i)
    {
        alone[(size_t) i] = true;
        for (int j = 0; j < numStars; ++j)
            if (j != i && stars[(size_t) i].intersects (stars[(size_t) j]))
                alone[(size_t) i] = false;
    }
}

void SkyLayers::paint (juce::Graphics& g, juce::Rectangle<int> area, double time)
{
    const auto clip = g.getClipBounds();
    const auto visible = clip.getIntersection (area);
    if (visible.isEmpty())
        return;
    placeFor (area);

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (area != gradientArea || scale != gradientScale)
    {
        gradientArea = area;
        gradientScale = scale;
        gradient = juce::Image (juce::Image::ARGB, juce::jmax (1, (int) std::ceil ((float) area.getWidth() * scale)),
                                juce::jmax (1, (int) std::ceil ((float) area.getHeight() * scale)), true);
        juce::Graphics painter (gradient);
        painter.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale));
        paintSkyGradient (painter, area);
    }

    // The gradient covers the whole area with opaque colour, so a copy of its picture made at
    // the same pixel scale gives the very pixels a fill with it would.
    {
        const auto pixels = ((visible - area.getPosition()).toFloat() * scale).getSmallestIntegerContainer()
                                .getIntersection (gradient.getBounds());
        juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (1.0f);
        g.drawImageTransformed (gradient.getClippedImage (pixels),
                                juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY())
                                    .scaled (1.0f / scale)
                                    .translated ((float) area.getX(), (float) area.getY()));
    }

    for (int i = 0; i < numStars; ++i)
        if (stars[(size_t) i].intersects (clip))
            paintStar (g, area, i, time);
    if (moon.intersects (clip))
        paintMoon (g, area);
    for (int j = 0; j < numClouds; ++j)
        if (cloudBounds (area, j, time).intersects (clip))
            paintDriftingCloud (g, area, j, time);
    if (hill.intersects (clip))
        paintHill (g, area);
}

void SkyLayers::addChanges (std::vector<Change>& changed, juce::Rectangle<int> area, double from, double to)
{
    if (from == to)
        return;
    placeFor (area);
    for (int i = 0; i < numStars; ++i)
    {
        const auto colour = starColour (area, i, to);
        if (behindHill[(size_t) i] || colour == starColour (area, i, from))
            continue;
        // What else lies there (a cloud, the controls) either stays or is repainted itself.
        const auto key = alone[(size_t) i] ? ((juce::uint64) (i + 1) << 32 | colour.getARGB()) : 0;
        changed.push_back ({ stars[(size_t) i], key });
    }
    for (int j = 0; j < numClouds; ++j)
    {
        const auto was = cloudBounds (area, j, from), is = cloudBounds (area, j, to);
        if (was.intersects (is))
        {
            changed.push_back ({ was.getUnion (is) });
        }
        else
        {
            changed.push_back ({ was });
            changed.push_back ({ is });
        }
    }
}
} // namespace hush
