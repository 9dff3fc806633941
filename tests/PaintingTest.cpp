#include "core/plugin/MoonwhisperProcessor.h"
#include "editor/MoonwhisperEditor.h"
#include "editor/Painting.h"
#include "editor/Palette.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iterator>

namespace
{
juce::Image paintEditor (MoonwhisperEditor& editor)
{
    juce::Image image (juce::Image::ARGB, 560, 640, true);
    juce::Graphics g (image);
    editor.paint (g);
    return image;
}

juce::Image paintScene (float phase, bool asleep, double time)
{
    juce::Image image (juce::Image::ARGB, 560, 640, true);
    juce::Graphics g (image);
    g.fillAll (hush::night);
    hush::paintSheepScene (g, juce::Rectangle<float> (0.0f, 316.0f, 560.0f, 114.0f), phase, asleep, time);
    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

int brightness (const juce::Image& image, int x, int y)
{
    int best = 0;
    for (int dx = -1; dx <= 0; ++dx)
        for (int dy = -1; dy <= 0; ++dy)
        {
            const auto c = image.getPixelAt (x + dx, y + dy);
            best = std::max (best, c.getRed() + c.getGreen() + c.getBlue());
        }
    return best;
}
} // namespace

TEST (Painting, StarsAndCloudsKeepTheirPlacesAndSpreadOverTheSky)
{
    // The sky at one moment looks the same whatever was drawn before it: the stars and clouds
    // are placed by index, not by the order of drawing.
    auto sky = [] (double time)
    {
        juce::Image image (juce::Image::ARGB, 560, 640, true);
        juce::Graphics g (image);
        hush::paintNightSky (g, { 0, 0, 560, 640 }, time);
        return image;
    };
    const auto first = sky (5.0);
    sky (9.0);
    const auto again = sky (5.0);
    int differing = 0;
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 560; ++x)
            differing += first.getPixelAt (x, y) == again.getPixelAt (x, y) ? 0 : 1;
    EXPECT_EQ (differing, 0);

    // Every star's place and size and every cloud's width, speed, offset and height come from
    // values in 0..1 that do not change between calls, spread over the whole range, with no
    // channel repeating another: the 150 stars cover the sky instead of lining up or clumping.
    std::array<int, 10> across {}, down {};
    int big = 0, onTheDiagonal = 0;
    for (int i = 0; i < 150; ++i)
    {
        const float x = hush::hashNoise (i, 1), y = hush::hashNoise (i, 2), size = hush::hashNoise (i, 3);
        for (float v : { x, y, size })
        {
            ASSERT_GE (v, 0.0f) << i;
            ASSERT_LE (v, 1.0f) << i;
        }
        EXPECT_EQ (hush::hashNoise (i, 1), x) << i;
        ++across[(size_t) std::min (9, (int) (x * 10.0f))];
        ++down[(size_t) std::min (9, (int) (y * 10.0f))];
        big += size > 0.92f ? 1 : 0;
        onTheDiagonal += std::abs (x - y) < 0.02f ? 1 : 0;
    }
    for (size_t b = 0; b < 10; ++b)
    {
        EXPECT_GE (across[b], 5) << "tenth " << b << " of the width";
        EXPECT_LE (across[b], 30) << "tenth " << b << " of the width";
        EXPECT_GE (down[b], 5) << "tenth " << b << " of the height";
        EXPECT_LE (down[b], 30) << "tenth " << b << " of the height";
    }
    EXPECT_GE (big, 2) << "a few large stars";
    EXPECT_LE (big, 30);
    EXPECT_LE (onTheDiagonal, 20) << "a star's height is not its distance across";
    for (int j = 0; j < 4; ++j)
        for (int channel : { 7, 8, 9, 10 })
        {
            EXPECT_GE (hush::hashNoise (j, channel), 0.0f);
            EXPECT_LE (hush::hashNoise (j, channel), 1.0f);
        }
}

TEST (Painting, SkyMoonAndHill)
{
    MoonwhisperProcessor processor;
    MoonwhisperEditor editor (processor);
    const auto image = paintEditor (editor);

    EXPECT_TRUE (near (image.getPixelAt (495, 33), hush::moonlight, 2)) << "moon disc";
    int nightPixels = 0;
    for (int x = 0; x < 560; x += 7)
        nightPixels += near (image.getPixelAt (x, 0), hush::night, 3) ? 1 : 0;
    EXPECT_GT (nightPixels, 60) << "the sky starts at night (a few stars aside)";
    EXPECT_TRUE (near (image.getPixelAt (280, 636), hush::hill, 2)) << "hill at the bottom";
    EXPECT_TRUE (near (image.getPixelAt (5, 636), hush::hill, 2));
}

TEST (Painting, LevelMeterLightsFromTheMiddle)
{
    MoonwhisperProcessor processor;
    MoonwhisperEditor editor (processor);
    processor.inputPeak.store (0.0f);
    const auto dark = paintEditor (editor);

    auto litDots = [&] (float peak)
    {
        processor.inputPeak.store (peak);
        const auto image = paintEditor (editor);
        std::vector<int> lit;
        for (int i = 0; i <= 20; ++i)
        {
            const int x = (int) std::lround ((float) i / 20.0f * 260.0f + 150.0f);
            if (brightness (image, x + 1, 323) > brightness (dark, x + 1, 323) + 120)
                lit.push_back (i);
        }
        return lit;
    };
    EXPECT_TRUE (litDots (0.0f).empty());
    EXPECT_EQ (litDots (0.25f).size(), 21u);
    EXPECT_EQ (litDots (1.0f).size(), 21u);
    const auto half = litDots (0.125f);
    ASSERT_EQ (half.size(), 11u);
    EXPECT_EQ (half.front(), 5);
    EXPECT_EQ (half.back(), 15);
    EXPECT_EQ (litDots (0.001f), (std::vector<int> { 10 })) << "any level lights the middle dot";
}

TEST (Painting, TheSheepJumpsAndSleeps)
{
    // The fence is at x 280; the ground line at y 424; a resting sheep's body centre near y 406.
    const auto asleep = paintScene (1.0f, true, 0.0);
    const auto start = paintScene (0.0f, false, 0.0);
    const auto middle = paintScene (0.5f, false, 0.0);

    EXPECT_TRUE (near (asleep.getPixelAt (355, 406), hush::wool, 2)) << "asleep right of the fence";
    EXPECT_TRUE (near (asleep.getPixelAt (211, 406), hush::night, 2));
    EXPECT_TRUE (near (start.getPixelAt (211, 406), hush::wool, 2)) << "a jump starts left of the fence";
    EXPECT_TRUE (near (start.getPixelAt (355, 406), hush::night, 2));
    EXPECT_TRUE (near (middle.getPixelAt (283, 364), hush::wool, 2)) << "42 pixels up over the fence";
    EXPECT_FALSE (near (middle.getPixelAt (283, 406), hush::wool, 30));

    // Open eye while awake, closed while asleep, at the same place: the head magnified 4x
    // around (372.1, 400.2), inside the open eye and just above the closed lid.
    auto head = [] (bool sleeping)
    {
        juce::Image image (juce::Image::ARGB, 160, 160, true);
        juce::Graphics g (image);
        g.fillAll (hush::night);
        g.addTransform (juce::AffineTransform::translation (-360.0f, -390.0f).scaled (4.0f));
        hush::paintSheepScene (g, juce::Rectangle<float> (0.0f, 316.0f, 560.0f, 114.0f), 1.0f, sleeping, 0.0);
        return image.getPixelAt (48, 40);
    };
    EXPECT_TRUE (near (head (false), hush::starlight, 4)) << "open eye";
    EXPECT_TRUE (near (head (true), hush::sheepFace, 4)) << "closed eye";

    // Out-of-range phases are clamped.
    const auto beyond = paintScene (3.0f, false, 0.0);
    EXPECT_TRUE (near (beyond.getPixelAt (355, 406), hush::wool, 2));
}

// A window that repaints only what moved trusts each piece of the sky and of the scene to draw
// nowhere outside the pixels it declares: drawn alone on a clear picture (with room around the
// area, so nothing drawn outside it is cut off), every piece keeps inside them, at two sizes and
// several moments; and between two moments of the scene only the sheep's pixels change.
TEST (Painting, EveryPieceKeepsInsideItsDeclaredPixels)
{
    constexpr int margin = 200;
    juce::Image picture (juce::Image::ARGB, 760 + 2 * margin, 840 + 2 * margin, true);
    // Pixels drawn outside `bounds` (in the area's coordinates) by `draw`; the picture is left clear.
    auto outside = [&picture] (juce::Rectangle<int> bounds, const std::function<void (juce::Graphics&)>& draw)
    {
        picture.clear (picture.getBounds());
        {
            juce::Graphics g (picture);
            g.setOrigin (margin, margin);
            draw (g);
        }
        int count = 0;
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < picture.getHeight(); ++y)
        {
            const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
            for (int x = 0; x < picture.getWidth(); ++x)
                if (row[x].getAlpha() != 0 && ! bounds.contains (x - margin, y - margin))
                    ++count;
        }
        return count;
    };
    for (const auto area : { juce::Rectangle<int> (0, 0, 560, 640), { 0, 0, 333, 211 } })
    {
        for (int i : { 0, 1, 7, 42, 99, 149 })
            EXPECT_EQ (outside (hush::starBounds (area, i), [&] (juce::Graphics& g) { hush::paintStar (g, area, i, 1.0); }), 0)
                << "star " << i;
        EXPECT_EQ (outside (hush::moonBounds (area), [&] (juce::Graphics& g) { hush::paintMoon (g, area); }), 0);
        EXPECT_EQ (outside (hush::hillBounds (area), [&] (juce::Graphics& g) { hush::paintHill (g, area); }), 0);
        for (double time : { 0.0, 4.2, 77.7, 1234.5 })
            for (int j = 0; j < hush::numClouds; ++j)
                EXPECT_EQ (outside (hush::cloudBounds (area, j, time),
                                    [&] (juce::Graphics& g) { hush::paintDriftingCloud (g, area, j, time); }), 0)
                    << "cloud " << j << " at " << time;
    }
    // Every star, each at its brightest, in one picture: none strays outside its own pixels.
    {
        const juce::Rectangle<int> area (0, 0, 560, 640);
        juce::RectangleList<int> all;
        for (int i = 0; i < hush::numStars; ++i)
            all.add (hush::starBounds (area, i));
        picture.clear (picture.getBounds());
        {
            juce::Graphics g (picture);
            g.setOrigin (margin, margin);
            for (int i = 0; i < hush::numStars; ++i)
                hush::paintStar (g, area, i, (juce::MathConstants<double>::halfPi - (double) i) / 1.7);
        }
        int stray = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                stray += picture.getPixelAt (x, y).getAlpha() != 0 && ! all.containsPoint ({ x - margin, y - margin }) ? 1 : 0;
        EXPECT_EQ (stray, 0);
    }

    const juce::Rectangle<float> scene (0.0f, 316.0f, 560.0f, 114.0f);
    struct Moment { float phase; bool asleep; double time; };
    const Moment moments[] = { { 0.0f, false, 0.0 }, { 0.25f, false, 3.0 }, { 0.5f, false, 9.9 }, { 0.8f, false, 1.0 },
                               { 1.0f, true, 0.0 },  { 1.0f, true, 0.61 },  { 1.0f, true, 2.5 },  { 3.0f, true, 77.7 } };
    for (const auto& m : moments)
    {
        const auto sheep = hush::sheepBounds (scene, m.phase, m.asleep, m.time);
        EXPECT_EQ (outside (hush::fenceBounds (scene).getUnion (sheep),
                            [&] (juce::Graphics& g) { hush::paintSheepScene (g, scene, m.phase, m.asleep, m.time); }), 0)
            << "phase " << m.phase << ", time " << m.time;
        // Against the next moment: whatever differs lies where the sheep was or is.
        const auto& n = moments[(size_t) ((&m - moments + 1) % (long) std::size (moments))];
        const auto was = paintScene (m.phase, m.asleep, m.time), is = paintScene (n.phase, n.asleep, n.time);
        const auto moved = sheep.getUnion (hush::sheepBounds (scene, n.phase, n.asleep, n.time));
        int changedElsewhere = 0;
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 560; ++x)
                changedElsewhere += was.getPixelAt (x, y) != is.getPixelAt (x, y) && ! moved.contains (x, y) ? 1 : 0;
        EXPECT_EQ (changedElsewhere, 0) << "from phase " << m.phase << ", time " << m.time;
    }
}
