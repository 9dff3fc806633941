// The window keeps its picture and paints again only what moved. These tests hold it to the
// picture defined by the painting functions: painted whole, painted area by area, and as a
// window shows it after every tick, every pixel is the one the plain drawing gives (tolerance
// 0), at several pixel scales; and a tick with nothing sung asks for a small part of the window.

#include "core/plugin/MoonwhisperProcessor.h"
#include "editor/FontHelper.h"
#include "editor/MoonwhisperEditor.h"
#include "editor/Painting.h"
#include "editor/Palette.h"
#include "PaintedWindow.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

// Sets and reads the editor's animation state.
struct EditorFrameInspector
{
    static void setMoment (MoonwhisperEditor& e, double animTime, float hitFlash)
    {
        e.animTime = animTime;
        e.hitFlash = hitFlash;
    }
    static double animTime (const MoonwhisperEditor& e) { return e.animTime; }
    static float hitFlash (const MoonwhisperEditor& e) { return e.hitFlash; }
};

namespace
{
using EFI = EditorFrameInspector;

void paintPanel (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (hush::night.withAlpha ((juce::uint8) 107));
    g.fillRoundedRectangle (area.toFloat(), 14.0f);
    g.setColour (hush::outline);
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 14.0f, 1.0f);
}

void paintCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
{
    g.setColour (hush::hint);
    g.setFont (hush::makeFont (11.0f));
    g.drawText (text, area.toFloat(), juce::Justification::centredLeft, true);
}

// The editor's own drawing as defined, straight from the painting functions, everything drawn
// every time: what the window must show under its controls.
void paintAsDefined (juce::Graphics& g, const MoonwhisperEditor& e, const MoonwhisperProcessor& p)
{
    const int w = e.getWidth();
    const float fw = (float) w;
    const double animTime = EFI::animTime (e);
    const float hitFlash = EFI::hitFlash (e);
    hush::paintNightSky (g, { 0, 0, w, e.getHeight() }, animTime);

    auto title = hush::makeFont (30.0f, true);
    title.setExtraKerningFactor (0.08f);
    g.setColour (hush::starlight);
    g.setFont (title);
    g.drawText ("MOONWHISPER", juce::Rectangle<float> (0.0f, 14.0f, fw, 34.0f), juce::Justification::centred, true);
    g.setColour (hush::hint);
    g.setFont (hush::makeFont (12.0f));
    g.drawText ("sing at it, it writes the notes down", juce::Rectangle<float> (0.0f, 47.0f, fw, 18.0f),
                juce::Justification::centred, true);

    paintPanel (g, { 16, 116, w - 32, 128 });
    paintCaption (g, { 32, 128, 90, 20 }, "gate");
    paintCaption (g, { 32, 158, 90, 20 }, "sensitivity");
    paintCaption (g, { 32, 188, 90, 20 }, "octave");

    const float left = (float) (w / 2 - 130);
    g.setColour (hush::night.withAlpha ((juce::uint8) 87));
    g.fillRoundedRectangle (left, 256.0f, 260.0f, 50.0f, 25.0f);
    g.setColour (hush::outline);
    g.drawRoundedRectangle (left + 0.5f, 256.5f, 259.0f, 49.0f, 25.0f, 1.0f);

    if (! p.getTakeRecorder().getTakes().empty())
    {
        g.setColour (hush::hint);
        g.setFont (hush::makeFont (10.0f));
        g.drawText ("drag the last take into your song", juce::Rectangle<float> (0.0f, 306.0f, fw, 11.0f),
                    juce::Justification::centred, true);
    }

    const float level = juce::jlimit (0.0f, 1.0f, p.inputPeak.load() * 4.0f);
    for (int i = 0; i <= 20; ++i)
    {
        const float t = (float) i / 20.0f;
        const float d = std::abs (t - 0.5f) * 2.0f;
        const bool lit = level > 0.92f * d;
        const float size = lit ? 3.4f : 2.0f;
        g.setColour (lit ? hush::moonlight.withAlpha (0.95f - 0.35f * d) : hush::starlight.withAlpha ((juce::uint8) 33));
        const float x = t * 260.0f + (fw * 0.5f - 130.0f);
        g.fillEllipse (x - size / 2.0f, 322.0f - size / 2.0f, size, size);
    }

    hush::paintSheepScene (g, juce::Rectangle<float> (0.0f, 316.0f, fw, 114.0f), hitFlash, hitFlash >= 1.0f, animTime);

    const juce::Rectangle<int> padArea (16, 426, w - 32, 198);
    paintPanel (g, padArea);
    g.setColour (hush::hint);
    g.setFont (hush::makeFont (11.0f));
    g.drawText ("your drums", juce::Rectangle<float> ((float) padArea.getX() + 16.0f, (float) padArea.getY() + 6.0f, 200.0f, 16.0f),
                juce::Justification::left, true);
    g.drawText ("note", juce::Rectangle<float> ((float) padArea.getRight() - 210.0f, (float) padArea.getY() + 6.0f, 200.0f, 16.0f),
                juce::Justification::left, true);
}

juce::Image blankPicture (const juce::Component& c, float scale)
{
    return { juce::Image::ARGB, (int) std::ceil ((float) c.getWidth() * scale), (int) std::ceil ((float) c.getHeight() * scale),
             true };
}

// The whole window the plain way: the editor's drawing as defined, then every control over it
// as JUCE paints a component's children (clipped to the child, origin at the child).
juce::Image windowAsDefined (MoonwhisperEditor& e, const MoonwhisperProcessor& p, float scale)
{
    auto image = blankPicture (e, scale);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paintAsDefined (g, e, p);
    for (auto* child : e.getChildren())
    {
        if (! child->isVisible())
            continue;
        juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (child->getBounds()))
        {
            g.setOrigin (child->getPosition());
            child->paintEntireComponent (g, false);
        }
    }
    return image;
}

// The editor's own paint of its whole picture.
juce::Image paintedByEditor (MoonwhisperEditor& e, float scale)
{
    auto image = blankPicture (e, scale);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    e.paint (g);
    return image;
}

// How many pixels differ, and where the first is.
struct Difference
{
    int pixels = 0;
    juce::Point<int> first;
    juce::String describe() const
    {
        return juce::String (pixels) + " pixels differ, the first at " + first.toString();
    }
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    if (a.getBounds() != b.getBounds() || a.getFormat() != juce::Image::ARGB || b.getFormat() != juce::Image::ARGB)
    {
        d.pixels = -1;
        return d;
    }
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
    {
        const auto* rowA = reinterpret_cast<const juce::uint32*> (da.getLinePointer (y));
        const auto* rowB = reinterpret_cast<const juce::uint32*> (db.getLinePointer (y));
        for (int x = 0; x < a.getWidth(); ++x)
            if (rowA[x] != rowB[x] && d.pixels++ == 0)
                d.first = { x, y };
    }
    return d;
}

// Sings two notes into the processor and lets the take recorder collect them.
void singATake (MoonwhisperProcessor& processor)
{
    processor.prepareToPlay (44100.0, 512);
    auto sung = testsignals::melody ({ 60, 64 }, 44100.0, 0.3);
    sung.resize (sung.size() + 22050, 0.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + 512 <= sung.size(); start += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, sung.data() + start, 512);
        processor.processBlock (buffer, midi);
        midi.clear();
    }
    processor.drainTakes();
}

int areaOf (const juce::RectangleList<int>& list)
{
    int area = 0;
    for (const auto& r : list)
        area += r.getWidth() * r.getHeight();
    return area;
}
} // namespace

// The editor paints its picture from kept layers and draws only the pieces that reach into the
// area being painted; whole, or in the window area by area, at every moment, level, take state
// and scale, the picture is the defined one.
TEST (EditorFrame, PaintsTheDefinedPictureWholeAndByAreas)
{
    MoonwhisperProcessor processor;
    MoonwhisperEditor editor (processor);
    struct Moment { double animTime; float hitFlash; float inputPeak; };
    const Moment moments[] = {
        { 0.0, 1.0f, 0.0f },    { 1.0 / 30.0, 1.0f, 0.001f }, { 7.7, 0.0f, 0.1f },
        { 12.345, 0.5f, 0.3f }, { 100.25, 1.0f, 0.05f },      { 3333.3, 17.0f / 18.0f, 0.0f },
    };
    for (bool take : { false, true })
    {
        if (take)
            singATake (processor);
        ASSERT_EQ (processor.getTakeRecorder().getTakes().empty(), ! take);
        for (float scale : { 1.0f, 2.0f, 1.5f })
        {
            if (take && scale != 1.0f)
                continue;
            PaintedWindow window (editor, scale);
            for (const auto& m : moments)
            {
                if (scale != 1.0f && &m - moments >= 3)
                    break;
                EFI::setMoment (editor, m.animTime, m.hitFlash);
                processor.inputPeak.store (m.inputPeak);
                auto defined = blankPicture (editor, scale);
                {
                    juce::Graphics g (defined);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    paintAsDefined (g, editor, processor);
                }
                const auto where = "time " + juce::String (m.animTime) + ", flash " + juce::String (m.hitFlash) + ", peak "
                                   + juce::String (m.inputPeak) + ", scale " + juce::String (scale) + (take ? ", a take" : "");
                const auto whole = compare (paintedByEditor (editor, scale), defined);
                EXPECT_EQ (whole.pixels, 0) << where << ", whole: " << whole.describe();

                // Areas of odd sizes, so their edges cut through stars, clouds, texts, the sheep
                // and the controls; in two passes, like the squares of a chessboard, so no two
                // areas of a pass touch along an edge and the window paints each on its own.
                for (int pass = 0; pass < 2; ++pass)
                {
                    for (int y = 0; y < editor.getHeight(); y += 29)
                        for (int x = 0; x < editor.getWidth(); x += 37)
                            if ((x / 37 + y / 29) % 2 == pass)
                                editor.repaint (x, y, 37, 29);
                    window.paintAskedFor();
                }
                const auto byAreas = compare (window.screen(), windowAsDefined (editor, processor, scale));
                EXPECT_EQ (byAreas.pixels, 0) << where << ", by areas: " << byAreas.describe();
            }
        }
    }
}

// The window as a host shows it: after every tick it paints only what the tick asked for, and
// its picture, controls included, is the defined one, through level changes, status texts, a
// jump of the sheep, a take's hint and a change of the screen's scale.
TEST (EditorFrame, TheWindowShowsTheDefinedPictureAfterEveryTick)
{
    for (float scale : { 1.0f, 2.0f })
    {
        MoonwhisperProcessor processor;
        MoonwhisperEditor editor (processor);
        PaintedWindow window (editor, scale);
        window.paintAskedFor();
        const auto first = compare (window.screen(), windowAsDefined (editor, processor, scale));
        ASSERT_EQ (first.pixels, 0) << "scale " << scale << ", first paint: " << first.describe();

        for (int tick = 1; tick <= 30; ++tick)
        {
            switch (tick)
            {
                case 2: processor.inputPeak.store (0.1f); break;
                case 3: processor.hitCount.fetch_add (1); break;   // the sheep jumps for 18 ticks
                case 4: processor.inputPeak.store (0.12f); processor.currentNote.store (60); break;
                case 6: processor.inputPeak.store (0.0f); break;
                case 9: processor.currentNote.store (-1); break;
                case 24: singATake (processor); break;   // the hint under the frame appears
                case 26: window.setScale (scale * 1.5f); break;
                case 28: window.setScale (scale); break;
                default: break;
            }
            editor.timerCallback();
            window.paintAskedFor();
            const float now = tick >= 26 && tick < 28 ? scale * 1.5f : scale;
            const auto d = compare (window.screen(), windowAsDefined (editor, processor, now));
            ASSERT_EQ (d.pixels, 0) << "scale " << now << ", tick " << tick << ": " << d.describe();
        }
    }
}

// With nothing sung only the stars, the clouds and the sleeping sheep move: a tick asks for a
// small part of the window, and that part holds every pixel that changed.
TEST (EditorFrame, AnIdleTickRepaintsOnlyWhatMoved)
{
    MoonwhisperProcessor processor;
    MoonwhisperEditor editor (processor);
    PaintedWindow window (editor);
    window.paintAskedFor();
    auto before = windowAsDefined (editor, processor, 1.0f);
    const int windowArea = editor.getWidth() * editor.getHeight();
    for (int tick = 1; tick <= 20; ++tick)
    {
        editor.timerCallback();
        const auto asked = window.askedFor();
        EXPECT_LT (areaOf (asked), windowArea / 8) << "tick " << tick << " asks for " << areaOf (asked) << " of "
                                                   << windowArea << " pixels";
        const auto after = windowAsDefined (editor, processor, 1.0f);
        int changed = 0, outside = 0;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                {
                    ++changed;
                    outside += asked.containsPoint ({ x, y }) ? 0 : 1;
                }
        EXPECT_GT (changed, 0) << "tick " << tick << ": the sky moves";
        EXPECT_EQ (outside, 0) << "tick " << tick << ": changed pixels outside the repainted areas";
        window.paintAskedFor();
        before = after;
    }
}

// A new size, as on a resize, is painted from layers made again for it.
TEST (EditorFrame, ANewSizeIsPaintedAnew)
{
    MoonwhisperProcessor processor;
    MoonwhisperEditor editor (processor);
    {
        PaintedWindow window (editor);
        window.paintAskedFor();
    }
    editor.setSize (620, 700);
    PaintedWindow window (editor);
    editor.timerCallback();
    window.paintAskedFor();
    const auto d = compare (window.screen(), windowAsDefined (editor, processor, 1.0f));
    EXPECT_EQ (d.pixels, 0) << d.describe();
}

// An idle window keeps a picture of each star for each colour of its twinkle and copies it when
// the colour comes round again: after a full twinkle, and while the controls, the status text,
// the meter and a take's hint change around the stars, the window still shows the defined
// picture.
TEST (EditorFrame, KeptStarsStayTrueWhileTheirSurroundingsChange)
{
    MoonwhisperProcessor processor;
    MoonwhisperEditor editor (processor);
    PaintedWindow window (editor);
    window.paintAskedFor();
    for (int tick = 1; tick <= 130; ++tick)   // a twinkle takes 111 ticks
    {
        editor.timerCallback();
        window.paintAskedFor();
    }
    auto check = [&] (const char* after)
    {
        const auto d = compare (window.screen(), windowAsDefined (editor, processor, 1.0f));
        EXPECT_EQ (d.pixels, 0) << after << ": " << d.describe();
    };
    check ("a full twinkle");

    auto* mode = processor.parameters.getParameter ("mode");
    auto* monitor = processor.parameters.getParameter ("monitor");
    for (int tick = 1; tick <= 40; ++tick)
    {
        switch (tick)
        {
            case 1: mode->setValueNotifyingHost (1.0f); break;   // "beatbox at me"
            case 5: monitor->setValueNotifyingHost (1.0f - monitor->getValue()); break;
            case 9: processor.inputPeak.store (0.2f); break;
            case 12: processor.inputPeak.store (0.0f); break;
            case 20: mode->setValueNotifyingHost (0.0f); break;
            case 25: singATake (processor); break;
            default: break;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);   // the attachments' updates
        editor.timerCallback();
        window.paintAskedFor();
        check (("tick " + juce::String (tick) + " after the twinkle").toRawUTF8());
    }
}
