/*
 * Draws the night sky and the sheep scene, and reports the whole pixels each piece can touch.
 * Nothing is kept between calls: places follow from hashNoise, the area and the time or phase, so
 * a paint function and its bounds function agree by working out the same placement from the same
 * arguments. Stars, clouds and the hill share a helper for that, while the moon, the fence and the
 * sheep repeat their numbers in both functions, which have to change together. paintNightSky
 * layers the pieces back to front, and SkyLayers keeps to the same order.
 */
#include "editor/Painting.h"

#include "editor/FontHelper.h"
#include "editor/Palette.h"

#include <cmath>
#include <cstdint>

namespace hush
{
float hashNoise (int index, int channel) noexcept
{
    // Unsigned on purpose: the products are meant to wrap, which signed integers may not do.
    uint32_t h = (uint32_t) index * 374761393u + (uint32_t) channel * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 24 bits fit a float exactly, and dividing by their largest value makes both 0 and 1
    // reachable.
    return (float) (h & 0xFFFFFFu) / 16777215.0f;
}

// All four shapes end at y + h, which gives the flat foot, and together they reach 0.98 of the
// width, as cloudBounds assumes. Each is blended separately, so a translucent colour comes out
// denser where they overlap.
void paintCloud (juce::Graphics& g, float x, float y, float w, float h, juce::Colour colour)
{
    g.setColour (colour);
    g.fillEllipse (x, y + 0.3f * h, 0.55f * w, 0.7f * h);
    g.fillEllipse (x + 0.22f * w, y, 0.52f * w, h);
    g.fillEllipse (x + 0.48f * w, y + 0.22f * h, 0.5f * w, 0.78f * h);
    g.fillRoundedRectangle (x + 0.1f * w, y + 0.55f * h, 0.82f * w, 0.45f * h, 0.22f * h);
}

namespace
{
// Where star `index` lies in an area w x h, and how large it is.
struct StarPlace
{
    float x, y, size;
};

StarPlace starPlace (float w, float h, int index) noexcept
{
    // Stars keep to the upper 74 % of the height, and roughly 8 in 100 are 2 pixels wide.
    // starColour divides by the same 0.74, so the two have to change together.
    return { hashNoise (index, 1) * w, hashNoise (index, 2) * h * 0.74f, hashNoise (index, 3) > 0.92f ? 2.0f : 1.0f };
}

// Cloud `index`'s width, left edge and height at `time` in an area w x h.
struct CloudPlace
{
    float width, x, y;
};

CloudPlace cloudPlace (float w, float h, int index, double time) noexcept
{
    // Each property reads its own hash channel, so width (90 to 170 pixels), speed (5 to 12 pixels
    // a second), start and height vary independently.
    const float cw = hashNoise (index, 8) * 80.0f + 90.0f;
    const float speed = hashNoise (index, 7) * 7.0f + 5.0f;
    const float offset = hashNoise (index, 9) * w;
    const float cy = (hashNoise (index, 10) * 0.42f + 0.1f) * h;
    // The wrap length leaves 20 spare pixels on either side, so a cloud jumps back out of sight:
    // with w = 400 and cw = 100 it is 540, and x runs from -120 to just under 420. Working in
    // double keeps the drift smooth when the time grows large.
    const float cx = (float) (std::fmod ((double) speed * time + (double) offset, (double) (cw + w + 40.0f))) - cw - 20.0f;
    return { cw, cx, cy };
}

juce::Path hillPathIn (juce::Rectangle<float> area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float top = (y + h) - h * 0.35f;
    juce::Path path;
    path.startNewSubPath (x, y + h);
    path.lineTo (x, top + 14.0f);
    // Two curves joined at 0.58 of the width, with the crest staying near 65 % of the way down.
    path.quadraticTo (w * 0.3f, top - 10.0f, w * 0.58f, top + 6.0f);
    path.quadraticTo (w * 0.84f, top + 18.0f, x + w, top + 2.0f);
    path.lineTo (x + w, y + h);
    path.closeSubPath();
    return path;
}

// Whole pixels around a shape, with a pixel to spare on each side for its anti-aliased edge.
juce::Rectangle<int> pixelsAround (juce::Rectangle<float> shape)
{
    return shape.getSmallestIntegerContainer().expanded (1);
}
} // namespace

void paintSkyGradient (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    const auto area = bounds.toFloat();
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // Both ends share one x, so the gradient runs straight down.
    juce::ColourGradient sky (night, x + w / 2.0f, y, skyHorizon, x + w / 2.0f, y + h, false);
    sky.addColour (0.42, skyDeep);
    sky.addColour (0.72, skyMid);
    sky.addColour (0.93, skyGlow);
    g.setGradientFill (sky);
    g.fillRect (area);
}

juce::Colour starColour (juce::Rectangle<int> area, int index, double time)
{
    const float h = (float) area.getHeight();
    const auto star = starPlace ((float) area.getWidth(), h, index);
    // The index shifts the phase so that neighbours do not twinkle in step; one cycle takes about
    // 3.7 seconds.
    const float twinkle = std::sin ((float) index + (float) time * 1.7f);
    // The twinkle part runs from 0.3 to 0.85 and the last factor fades it to 0 at the bottom of
    // the stars' band. At the very top the final alpha therefore swings between 0.27 and 0.765.
    const float brightness = juce::jlimit (0.0f, 1.0f, ((twinkle * 0.55f + 0.45f) * 0.5f + 0.35f) * (1.0f - star.y / (h * 0.74f)));
    return starlight.withAlpha (brightness * 0.9f);
}

// Needs no time, because twinkling changes only the colour; SkyLayers relies on this when it keeps
// the boxes until the area changes.
juce::Rectangle<int> starBounds (juce::Rectangle<int> area, int index)
{
    const auto star = starPlace ((float) area.getWidth(), (float) area.getHeight(), index);
    return pixelsAround ({ star.x, star.y, star.size, star.size });
}

void paintStar (juce::Graphics& g, juce::Rectangle<int> area, int index, double time)
{
    const auto star = starPlace ((float) area.getWidth(), (float) area.getHeight(), index);
    g.setColour (starColour (area, index, time));
    g.fillEllipse (star.x, star.y, star.size, star.size);
}

juce::Rectangle<int> moonBounds (juce::Rectangle<int> area)
{
    // The halo's radius of 60.8 encloses the disc's 19, so the halo alone decides the box.
    const float mx = (float) area.getWidth() * 0.885f, my = (float) area.getHeight() * 0.052f;
    return pixelsAround ({ mx - 60.8f, my - 60.8f, 121.6f, 121.6f });
}

void paintMoon (juce::Graphics& g, juce::Rectangle<int> area)
{
    const float mx = (float) area.getWidth() * 0.885f, my = (float) area.getHeight() * 0.052f;
    // The second point only sets the radius: the halo reaches alpha 0 where its ellipse ends, so
    // no rim shows.
    juce::ColourGradient halo (moonlight.withAlpha ((juce::uint8) 41), mx, my, moonlight.withAlpha (0.0f), mx, my - 60.8f, true);
    g.setGradientFill (halo);
    g.fillEllipse (mx - 60.8f, my - 60.8f, 121.6f, 121.6f);
    g.setColour (moonlight);
    g.fillEllipse (mx - 19.0f, my - 19.0f, 38.0f, 38.0f);
    g.setColour (moonlight.darker (0.16f).withAlpha ((juce::uint8) 140));
    g.fillEllipse (mx - 8.55f, my - 5.7f, 6.84f, 6.84f);
    g.fillEllipse (mx + 1.9f, my + 4.75f, 4.94f, 4.94f);
    g.fillEllipse (mx - 1.9f, my + 10.45f, 3.42f, 3.42f);
}

juce::Rectangle<int> cloudBounds (juce::Rectangle<int> area, int index, double time)
{
    // The body spans 0.98 of the width and 0.3 of it in height; the highlight starts 2 higher.
    const auto c = cloudPlace ((float) area.getWidth(), (float) area.getHeight(), index, time);
    return pixelsAround ({ c.x, c.y - 2.0f, c.width, c.width * 0.3f + 2.0f });
}

void paintDriftingCloud (juce::Graphics& g, juce::Rectangle<int> area, int index, double time)
{
    const auto c = cloudPlace ((float) area.getWidth(), (float) area.getHeight(), index, time);
    paintCloud (g, c.x, c.y, c.width, c.width * 0.3f, cloud.withAlpha ((juce::uint8) 140));
    // Drawn second, so this smaller, raised copy lies over the body as its highlight.
    paintCloud (g, c.x + c.width * 0.06f, c.y - 2.0f, c.width * 0.7f, c.width * 0.2f, cloudRim.withAlpha ((juce::uint8) 89));
}

// SkyLayers tests star corners against this outline to find the stars the hill hides, so paintHill
// has to fill exactly this shape.
juce::Path hillOutline (juce::Rectangle<int> area)
{
    return hillPathIn (area.toFloat());
}

juce::Rectangle<int> hillBounds (juce::Rectangle<int> area)
{
    return pixelsAround (hillOutline (area).getBounds());
}

void paintHill (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (hill);
    g.fillPath (hillOutline (area));
}

void paintNightSky (juce::Graphics& g, juce::Rectangle<int> bounds, double time)
{
    // The opaque gradient covers whatever was there, so it comes first; the opaque hill comes last
    // and hides the low stars.
    paintSkyGradient (g, bounds);
    for (int i = 0; i < numStars; ++i)
        paintStar (g, bounds, i, time);
    paintMoon (g, bounds);
    for (int j = 0; j < numClouds; ++j)
        paintDriftingCloud (g, bounds, j, time);
    paintHill (g, bounds);
}

void paintSheepScene (juce::Graphics& g, juce::Rectangle<float> area, float phase, bool asleep, double time)
{
    const float base = area.getY() + area.getHeight() - 6.0f;
    const float cx = area.getX() + area.getWidth() * 0.5f;

    for (int r = 0; r < 3; ++r)
    {
        const float ry = base - 14.0f - 10.0f * (float) r;
        g.setColour (fence);
        g.fillRoundedRectangle (cx - 26.0f, ry, 52.0f, 4.5f, 2.2f);
        g.setColour (moonlight.withAlpha ((juce::uint8) 56));
        g.fillRoundedRectangle (cx - 26.0f, ry, 52.0f, 1.4f, 0.7f);
    }
    for (float o : { -26.0f, 21.0f })
    {
        // The right post starts at 21 and is 5 wide, so it ends at 26, flush with the rails.
        g.setColour (fence);
        g.fillRoundedRectangle (cx + o, base - 38.0f, 5.0f, 38.0f, 2.4f);
        g.setColour (moonlight.withAlpha ((juce::uint8) 46));
        g.fillRoundedRectangle (cx + o, base - 38.0f, 1.6f, 38.0f, 0.8f);
    }

    const float p = juce::jlimit (0.0f, 1.0f, phase);
    // The jump runs from 72 left of the fence's middle to 72 right of it. The sine lifts it by 0
    // at both ends and by 42 at phase 0.5.
    const float sx = p * 144.0f + (cx - 72.0f);
    const float s = std::sin (p * juce::MathConstants<float>::pi);
    const float bob = asleep ? std::sin ((float) time * 1.6f) * 1.6f : 0.0f;
    const float sy = base - 18.0f - s * 42.0f + bob;

    // The shadow stays on the ground and ignores the bob; its alpha falls from 0.35 on the ground
    // to 0.07 at the top of the jump.
    g.setColour (night.withAlpha ((1.0f - s * 0.8f) * 0.35f));
    g.fillEllipse (sx - 14.28f, base - 4.0f, 32.76f, 5.0f);

    g.setColour (sheepFace);
    // In each pair one leg grows as the other shrinks, 18 against 8 at the peak and 13 each on the
    // ground. The wool is drawn afterwards to cover their tops.
    for (float o : { -11.0f, 2.0f })
    {
        g.fillRoundedRectangle (sx + o - 1.5f, sy + 12.15f, 3.6f, 13.0f + 5.0f * s, 1.8f);
        g.fillRoundedRectangle (sx + o + 8.0f, sy + 12.15f, 3.6f, 13.0f - 5.0f * s, 1.8f);
    }

    g.setColour (wool);
    g.fillEllipse (sx - 21.84f, sy - 7.56f, 23.52f, 23.76f);
    g.fillEllipse (sx - 9.24f, sy - 13.5f, 25.2f, 27.54f);
    g.fillEllipse (sx + 4.2f, sy - 8.1f, 21.84f, 24.3f);
    g.fillRoundedRectangle (sx - 17.64f, sy - 2.7f, 37.8f, 19.44f, 8.1f);

    const float hx = sx + 19.32f, hy = sy - 4.32f;
    g.setColour (sheepFace);
    g.fillEllipse (hx - 8.0f, hy - 7.2f, 16.0f, 15.0f);
    g.setColour (sheepFace.darker (0.4f));
    g.fillEllipse (hx - 10.6f, hy - 8.0f, 5.4f, 8.0f);
    g.fillEllipse (hx + 4.2f, hy - 8.6f, 5.4f, 8.0f);
    g.setColour (wool);
    g.fillEllipse (hx - 7.0f, hy - 9.6f, 13.0f, 7.4f);

    g.setColour (starlight);
    // An open eye ends the picture here; the closed eye and the letters belong to sleep alone.
    if (! asleep)
    {
        g.fillEllipse (hx - 1.0f, hy - 2.6f, 3.6f, 3.6f);
        return;
    }
    g.fillRoundedRectangle (hx - 1.6f, hy - 1.0f, 5.4f, 1.6f, 0.8f);

    for (int k = 0; k < 3; ++k)
    {
        // Each letter repeats about every 1.8 seconds, a third of a cycle after the last. Its
        // alpha is 0 at both ends of the cycle, so the jump back to the start is not seen.
        const float f = (float) std::fmod ((double) k * 0.33 + time * 0.55, 1.0);
        g.setColour (starlight.withAlpha (std::sin (f * juce::MathConstants<float>::pi) * 0.55f));
        g.setFont (makeFont (11.0f + 3.5f * (float) k, true));
        g.drawText ("z", juce::Rectangle<float> (f * 16.0f + hx + 9.0f, hy - 16.0f - f * 30.0f, 16.0f, 16.0f),
                    juce::Justification::centred, true);
    }
}
juce::Rectangle<int> fenceBounds (juce::Rectangle<float> area)
{
    const float base = area.getY() + area.getHeight() - 6.0f;
    const float cx = area.getX() + area.getWidth() * 0.5f;
    // The posts reach higher than the rails and down to the ground, so their extent covers the
    // whole fence.
    return pixelsAround ({ cx - 26.0f, base - 38.0f, 52.0f, 38.0f });
}

juce::Rectangle<int> sheepBounds (juce::Rectangle<float> area, float phase, bool asleep, double time)
{
    // The same placement as paintSheepScene.
    const float base = area.getY() + area.getHeight() - 6.0f;
    const float cx = area.getX() + area.getWidth() * 0.5f;
    const float p = juce::jlimit (0.0f, 1.0f, phase);
    // For example, with cx = 100, base = 200, phase 0.5 and awake, sx is 100 and sy is 140, so the
    // shape spans 78.16 to 128.92 across and 126.08 down to the shadow's foot at 201.
    const float sx = p * 144.0f + (cx - 72.0f);
    const float s = std::sin (p * juce::MathConstants<float>::pi);
    const float bob = asleep ? std::sin ((float) time * 1.6f) * 1.6f : 0.0f;
    const float sy = base - 18.0f - s * 42.0f + bob;
    const float hx = sx + 19.32f, hy = sy - 4.32f;

    // Wool, legs and head (the left ear reaches highest, the right one furthest), and the shadow.
    auto shape = juce::Rectangle<float>::leftTopRightBottom (sx - 21.84f, hy - 9.6f, hx + 9.6f, sy + 12.15f + 18.0f)
                     .getUnion ({ sx - 14.28f, base - 4.0f, 32.76f, 5.0f });
    // The letters rise from (hx + 9, hy - 16) by 16 across and 30 up, in 16-pixel boxes; the
    // largest is 18 pixels high, so a few pixels are spared around them.
    if (asleep)
        shape = shape.getUnion (juce::Rectangle<float>::leftTopRightBottom (hx + 9.0f, hy - 46.0f, hx + 41.0f, hy).expanded (4.0f));
    return pixelsAround (shape);
}
} // namespace hush
