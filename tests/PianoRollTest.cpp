#include "tools/convert/PianoRoll.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
// The picture's layout: the waveform strip from x 64, 1124 pixels wide, y 12 to 122; with no
// notes the time labels stand in y 154..168.
constexpr int stripLeft = 64, stripWidth = 1124, stripTop = 12, stripHeight = 110;

bool lit (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getBrightness() > 0.5f;
}

// Times of sparse short bursts spread over `seconds`, none in the first or last minute.
std::vector<double> burstTimes (double seconds, int count)
{
    std::vector<double> times;
    for (int k = 1; k <= count; ++k)
        times.push_back (60.0 + std::fmod (k * 0.6180339887, 1.0) * (seconds - 120.0));
    return times;
}

// An input that is silent but for bursts of a square wave at +-0.8, on the first channel or
// (every other burst) only on the second; made up as it is read, so hours cost no memory.
class BurstReader final : public juce::AudioFormatReader
{
public:
    BurstReader (double rate, double seconds, std::vector<double> times, double burstSeconds)
        : juce::AudioFormatReader (nullptr, "bursts")
    {
        sampleRate = rate;
        numChannels = 2;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = (juce::int64) (seconds * rate);
        for (size_t i = 0; i < times.size(); ++i)
        {
            const auto start = (juce::int64) (times[i] * rate);
            bursts.push_back ({ start, start + (juce::int64) (burstSeconds * rate), (int) (i % 2) });
        }
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        for (int ch = 0; ch < numDest; ++ch)
        {
            if (dest[ch] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (dest[ch]) + offset;
            std::fill (out, out + count, 0.0f);
            for (const auto& b : bursts)
                if (b.channel == ch && b.end > start && b.start < start + count)
                    for (auto s = juce::jmax (b.start, start); s < juce::jmin (b.end, start + count); ++s)
                        out[s - start] = (s % 2 == 0) ? 0.8f : -0.8f;
        }
        return true;
    }

private:
    struct Burst { juce::int64 start, end; int channel; };
    std::vector<Burst> bursts;
};

// Every burst is drawn in the waveform strip at its time (to a pixel, for a burst on the edge
// of a column), and nothing else is.
void expectEveryBurstAndNothingElse (const juce::Image& image, const std::vector<double>& times, double seconds)
{
    const int y = stripTop + stripHeight / 4;   // within a burst at 0.8, above the silent line
    std::set<int> inked;
    for (int x = stripLeft; x < stripLeft + stripWidth; ++x)
        if (lit (image, x, y))
            inked.insert (x);
    std::set<int> expected;
    for (const double t : times)
    {
        const int x = stripLeft + (int) (t / seconds * stripWidth);
        expected.insert (x);
        EXPECT_TRUE (inked.count (x - 1) + inked.count (x) + inked.count (x + 1) > 0)
            << "the burst at " << t << " s is not drawn at x " << x;
    }
    for (const int x : inked)
        EXPECT_TRUE (expected.count (x - 1) + expected.count (x) + expected.count (x + 1) > 0)
            << "ink at x " << x << " where no burst is";
}
} // namespace

TEST (PianoRoll, TickStepSuitsTheLength)
{
    struct Case { double seconds; double step; const char* first; const char* second; };
    const Case cases[] = {
        { 0.2, 0.02, "0.00 s", "0.02 s" },       { 0.5, 0.05, "0.00 s", "0.05 s" },
        { 1.0, 0.1, "0.0 s", "0.1 s" },          { 7.0, 1.0, "0 s", "1 s" },
        { 30.0, 5.0, "0 s", "5 s" },             { 59.0, 5.0, "0 s", "5 s" },
        { 60.0, 5.0, "0:00", "0:05" },           { 600.0, 60.0, "0:00", "1:00" },
        { 2400.0, 300.0, "0:00", "5:00" },       { 3600.0, 300.0, "0:00:00", "0:05:00" },
        { 10800.0, 900.0, "0:00:00", "0:15:00" }, { 86400.0, 7200.0, "0:00:00", "2:00:00" },
    };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (PianoRoll::tickStep (c.seconds), c.step) << c.seconds << " s";
        const auto ticks = PianoRoll::ticksFor (c.seconds);
        ASSERT_GE (ticks.size(), 2u);
        EXPECT_EQ (ticks[0].label, c.first) << c.seconds << " s";
        EXPECT_EQ (ticks[1].label, c.second) << c.seconds << " s";
    }
}

TEST (PianoRoll, TimeLabelsNeverOverlapAtAnyLength)
{
    const auto font = PianoRoll::labelFont();
    for (double seconds = 0.2; seconds < 2.0 * 86400.0; seconds *= 1.07)
    {
        const auto ticks = PianoRoll::ticksFor (seconds);
        const double step = PianoRoll::tickStep (seconds);
        int labelled = 0;
        float previousEnd = -1.0f;
        for (size_t i = 0; i < ticks.size(); ++i)
        {
            const auto& t = ticks[i];
            EXPECT_NEAR (t.seconds, (double) i * step, 1e-9 * seconds);
            EXPECT_LE (t.seconds, seconds * (1.0 + 1e-9));
            if (t.label.isEmpty())
            {
                EXPECT_EQ (i, ticks.size() - 1) << "only the last label may be left out, at " << seconds << " s";
                continue;
            }
            ++labelled;
            const auto box = t.labelBox;
            EXPECT_GE (box.getWidth(), font.getStringWidthFloat (t.label)) << t.label;
            EXPECT_GE (box.getX(), 0.0f) << t.label << " at " << seconds << " s";
            EXPECT_LE (box.getRight(), (float) PianoRoll::width) << t.label << " at " << seconds << " s";
            EXPECT_GE (box.getX(), previousEnd + 4.0f) << t.label << " crowds the label before it at " << seconds << " s";
            previousEnd = box.getRight();
            // A label stands under its line, unless pulled in from the right edge.
            if (i + 1 < ticks.size())
            {
                EXPECT_NEAR (box.getCentreX(), t.x, 0.5f) << t.label;
            }
        }
        EXPECT_GE (labelled, 4) << "too few labels at " << seconds << " s";
        // Every label of one picture is written the same way.
        const auto style = seconds < 60.0 ? " s" : (seconds < 3600.0 ? ":" : "::");
        for (const auto& t : ticks)
            if (t.label.isNotEmpty())
            {
                if (juce::String (style) == "::")
                {
                    EXPECT_EQ (t.label.retainCharacters (":").length(), 2) << t.label;
                }
                else
                {
                    EXPECT_TRUE (t.label.contains (style)) << t.label << " at " << seconds << " s";
                }
            }
    }
}

// A long input drawn from one column range per 1200th of it (as many as the picture is wide):
// its time labels stand apart and every short burst shows in the waveform strip.
TEST (PianoRoll, LongInputsKeepLabelsApartAndShowEveryBurst)
{
    for (const double seconds : { 7.0, 600.0, 3.0 * 3600.0 })
    {
        const auto times = burstTimes (juce::jmax (seconds, 130.0), 41);
        std::vector<juce::Range<float>> columns ((size_t) PianoRoll::width);
        if (seconds > 130.0)
            for (const double t : times)
                columns[(size_t) (t / seconds * PianoRoll::width)] = { -0.8f, 0.8f };
        const auto image = PianoRoll::draw ({}, columns, seconds);
        ASSERT_EQ (image.getWidth(), PianoRoll::width);
        if (seconds > 130.0)
            expectEveryBurstAndNothingElse (image, times, seconds);

        // The label band: ink in runs, with clear columns between them.
        const auto background = image.getPixelAt (2, image.getHeight() - 2);
        int runs = 0, clear = 0, gapSinceInk = 1000;
        for (int x = 0; x < image.getWidth(); ++x)
        {
            bool ink = false;
            for (int y = image.getHeight() - 20; y < image.getHeight() - 6 && ! ink; ++y)
                ink = image.getPixelAt (x, y) != background;
            if (! ink)
            {
                ++clear;
                ++gapSinceInk;
                continue;
            }
            if (gapSinceInk >= 6)
                ++runs;
            gapSinceInk = 0;
        }
        EXPECT_GE (runs, 5) << seconds << " s: the labels run together";
        EXPECT_GT (clear, image.getWidth() / 2) << seconds << " s: the labels run together";
    }
}

TEST (PianoRoll, ColumnsOfAThreeHourInputCatchEveryShortBurst)
{
    const double seconds = 3.0 * 3600.0;
    const auto times = burstTimes (seconds, 41);
    BurstReader reader (8000.0, seconds, times, 0.05);
    const auto columns = PianoRoll::columnsOf (reader);
    ASSERT_EQ (columns.size(), (size_t) PianoRoll::plotWidth);
    int loud = 0;
    for (const auto& c : columns)
        loud += c.getEnd() > 0.5f ? 1 : 0;
    EXPECT_GE (loud, (int) times.size());
    EXPECT_LE (loud, 2 * (int) times.size());
    expectEveryBurstAndNothingElse (PianoRoll::draw ({}, columns, seconds), times, seconds);
}

TEST (PianoRoll, SvgDrawsWhatThePngDraws)
{
    const std::vector<ConvertedNote> notes {
        { 0.5, 1.0, 1, 64, 100 }, { 2.0, 0.5, 1, 67, 60 }, { 3.0, 0.06, 10, 38, 110, 1 }, { 4.0, 0.06, 10, 36, 90, 0 },
    };
    std::vector<juce::Range<float>> columns ((size_t) PianoRoll::plotWidth, { -0.1f, 0.1f });
    const double seconds = 5.0;
    const auto image = PianoRoll::draw (notes, columns, seconds);
    const auto text = PianoRoll::drawSvg (notes, columns, seconds);
    const auto svg = juce::XmlDocument::parse (text);
    ASSERT_NE (svg, nullptr) << text;
    EXPECT_TRUE (svg->hasTagName ("svg"));
    EXPECT_EQ (svg->getStringAttribute ("xmlns"), "http://www.w3.org/2000/svg");
    EXPECT_EQ (svg->getIntAttribute ("width"), image.getWidth());
    EXPECT_EQ (svg->getIntAttribute ("height"), image.getHeight());

    // The same words: the strip's name, every row's name and every time label.
    std::set<juce::String> words;
    int paths = 0;
    for (auto* e : svg->getChildIterator())
    {
        if (e->hasTagName ("text"))
            words.insert (e->getAllSubText());
        paths += e->hasTagName ("path") ? 1 : 0;
    }
    EXPECT_EQ (paths, 1) << "the waveform";
    std::set<juce::String> expected { "input" };
    for (const auto& row : PianoRoll::rowsFor (notes))
        expected.insert (row.drum ? juce::String (row.value == 0 ? "Kick" : "Snare")
                                  : juce::MidiMessage::getMidiNoteName (row.value, true, true, 4));
    for (const auto& t : PianoRoll::ticksFor (seconds))
        if (t.label.isNotEmpty())
            expected.insert (t.label);
    EXPECT_EQ (words, expected);

    // Every rectangle shows in the PNG: at a pixel it covers, the PNG has the colour of the SVG's
    // rectangles over that pixel laid one over another in order (away from the waveform).
    std::vector<std::pair<juce::Rectangle<float>, juce::Colour>> rects;
    for (auto* e : svg->getChildWithTagNameIterator ("rect"))
    {
        const auto rgb = juce::Colour::fromString ("ff" + e->getStringAttribute ("fill").substring (1));
        rects.emplace_back (juce::Rectangle<float> ((float) e->getDoubleAttribute ("x"), (float) e->getDoubleAttribute ("y"),
                                                    (float) e->getDoubleAttribute ("width"), (float) e->getDoubleAttribute ("height")),
                            rgb.withAlpha ((float) e->getDoubleAttribute ("fill-opacity", 1.0)));
    }
    // Background, strip, a line per tick, rows, notes.
    EXPECT_EQ (rects.size(), 2 + PianoRoll::ticksFor (seconds).size() + PianoRoll::rowsFor (notes).size() + notes.size());
    int compared = 0;
    for (const auto& [area, colour] : rects)
    {
        const juce::Rectangle<float> pixel (std::floor (area.getCentreX()), std::floor (area.getCentreY()), 1.0f, 1.0f);
        if (pixel.getY() < 130.0f)
            continue;   // the strip, under the waveform
        auto expectedColour = juce::Colours::black;
        bool clean = true;
        for (const auto& [other, c] : rects)
        {
            if (other.contains (pixel))
                expectedColour = expectedColour.overlaidWith (c);
            else if (other.intersects (pixel))
                clean = false;   // an edge drawn part-way over the pixel
        }
        if (! clean)
            continue;
        const auto got = image.getPixelAt ((int) pixel.getX(), (int) pixel.getY());
        EXPECT_NEAR (got.getRed(), expectedColour.getRed(), 3) << area.toString();
        EXPECT_NEAR (got.getGreen(), expectedColour.getGreen(), 3) << area.toString();
        EXPECT_NEAR (got.getBlue(), expectedColour.getBlue(), 3) << area.toString();
        ++compared;
    }
    EXPECT_GE (compared, (int) (PianoRoll::rowsFor (notes).size() + notes.size()));
}

TEST (PianoRoll, FormatFromTheFileName)
{
    struct Case { const char* name; bool known; PianoRoll::Format format; };
    const Case cases[] = {
        { "a.png", true, PianoRoll::Format::png },    { "A.PNG", true, PianoRoll::Format::png },
        { "a.jpg", true, PianoRoll::Format::jpeg },   { "a.JPEG", true, PianoRoll::Format::jpeg },
        { "a/b.svg", true, PianoRoll::Format::svg },  { "a.gif", false, {} },
        { "a", false, {} },                           { "a.svg.txt", false, {} },
    };
    for (const auto& c : cases)
    {
        PianoRoll::Format format {};
        EXPECT_EQ (PianoRoll::formatFor (juce::File ("/tmp").getChildFile (c.name), format), c.known) << c.name;
        if (c.known)
        {
            EXPECT_EQ (format, c.format) << c.name;
        }
    }
}
