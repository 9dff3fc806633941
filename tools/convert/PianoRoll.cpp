/*
 * Draws the piano-roll picture of a conversion and encodes it as PNG, JPEG or SVG. One paint
 * routine lays everything out against an abstract canvas, which has one implementation for pixels
 * and one for SVG text. The picture's height and its rows both come from rowsFor, so the entry
 * points size the picture with it before painting. The time axis is worked out apart from the
 * drawing: a step is chosen so that its labels fit, then ticks are placed and colliding labels are
 * blanked.
 */
#include "tools/convert/PianoRoll.h"

#include "core/shared/DrumPads.h"
#include "editor/FontHelper.h"
#include "editor/Palette.h"
#include "tools/files/SvgWriter.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
// What the picture is drawn on: pixels or SVG, so both show the same things.
class Canvas
{
public:
    virtual ~Canvas() = default;
    virtual void fill (juce::Rectangle<float> area, juce::Colour colour) = 0;
    // Takes many areas of one colour in a single call; paint hands over the waveform this way, up
    // to one bar for each pixel column.
    virtual void fillAll (const std::vector<juce::Rectangle<float>>& areas, juce::Colour colour) = 0;
    virtual void text (const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                       const juce::Font& font, juce::Colour colour) = 0;
};

class ImageCanvas final : public Canvas
{
public:
    explicit ImageCanvas (juce::Image& image) : g (image) {}

    void fill (juce::Rectangle<float> area, juce::Colour colour) override
    {
        g.setColour (colour);
        g.fillRect (area);
    }
    void fillAll (const std::vector<juce::Rectangle<float>>& areas, juce::Colour colour) override
    {
        g.setColour (colour);
        for (const auto& a : areas)
            g.fillRect (a);
    }
    void text (const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
               const juce::Font& font, juce::Colour colour) override
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, area, justification);
    }

private:
    juce::Graphics g;
};

class SvgCanvas final : public Canvas
{
public:
    explicit SvgCanvas (SvgWriter& s) : svg (s) {}

    void fill (juce::Rectangle<float> area, juce::Colour colour) override { svg.fill (area, colour); }
    void fillAll (const std::vector<juce::Rectangle<float>>& areas, juce::Colour colour) override
    {
        svg.fillAll (areas, colour);
    }
    void text (const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
               const juce::Font& font, juce::Colour colour) override
    {
        svg.text (text, area, justification, font, colour);
    }

private:
    SvgWriter& svg;
};

// From top to bottom: the waveform covers y 12 to 122, the rows begin at 12 + 110 + 16 = 138, and
// the axis labels get the 24 pixels below the last row.
constexpr int top = 12, waveHeight = 110, gap = 16, axis = 24;
constexpr int rollTop = top + waveHeight + gap;
constexpr float labelGap = 8.0f;       // clear pixels between two time labels at least
constexpr float tickSpacing = 90.0f;   // pixels between time lines at least

int rowHeightFor (size_t rows)
{
    // Tall rolls get thinner rows: 40 rows take 480 pixels, 41 take 328.
    return rows > 40 ? 8 : 12;
}

int heightFor (size_t rows)
{
    // With no rows the roll keeps the height of one, so the smallest picture is 138 + 12 + 24 =
    // 174 pixels high.
    return rollTop + juce::jmax (1, (int) rows) * rowHeightFor (rows) + axis;
}

float labelWidth (const juce::String& label)
{
    // A little room beyond the ink, so drawing never shortens a label to "...".
    return PianoRoll::labelFont().getStringWidthFloat (label) + 4.0f;
}

void paint (Canvas& canvas, const std::vector<ConvertedNote>& notes, const std::vector<juce::Range<float>>& minMax,
            double seconds)
{
    const int left = PianoRoll::left, plotWidth = PianoRoll::plotWidth;
    const auto rows = PianoRoll::rowsFor (notes);
    const int rowHeight = rowHeightFor (rows.size());
    const int height = heightFor (rows.size());
    // At least a millisecond, so that xOf never divides by zero for an empty input.
    const double span = juce::jmax (seconds, 0.001);
    // Time 0 lands on x 64 and the end of the span on 64 + 1124 = 1188.
    auto xOf = [&] (double t) { return (float) left + (float) (t / span) * (float) plotWidth; };

    // Waveform: each pixel column shows the lowest and highest sample of every span in it.
    canvas.fill (juce::Rectangle<int> (left, top, plotWidth, waveHeight).toFloat(), hush::skyMid);
    const float mid = (float) top + waveHeight * 0.5f;
    const auto spans = (juce::int64) minMax.size();
    std::vector<juce::Rectangle<float>> bars;
    for (int x = 0; x < plotWidth && spans > 0; ++x)
    {
        // Integer division shares the spans out among the columns. With 2248 spans column 0 takes
        // spans 0 and 1; with 562, columns 0 and 1 both show span 0, because last is forced to be
        // at least one past first.
        const auto first = spans * x / plotWidth;
        const auto last = juce::jmax (first + 1, spans * (x + 1) / plotWidth);
        auto r = minMax[(size_t) first];
        for (auto i = first + 1; i < last; ++i)
            r = r.getUnionWith (minMax[(size_t) i]);
        // y grows downwards, so the highest sample gives the upper edge: 0.5 lies at 67 - 27.5 =
        // 39.5. The limit keeps samples beyond full scale inside the strip.
        const float y1 = mid - juce::jlimit (-1.0f, 1.0f, r.getEnd()) * waveHeight * 0.5f;
        const float y2 = mid - juce::jlimit (-1.0f, 1.0f, r.getStart()) * waveHeight * 0.5f;
        // A bar is at least one pixel high, so silence still shows as a line.
        bars.emplace_back ((float) (left + x), y1, 1.0f, juce::jmax (y2 - y1, 1.0f));
    }
    canvas.fillAll (bars, hush::lavender.withAlpha (0.85f));
    canvas.text ("input", juce::Rectangle<int> (4, top, left - 8, 16).toFloat(), juce::Justification::left,
                 hush::makeFont (11.0f), hush::hint);

    // Rows with their names.
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const int y = rollTop + (int) i * rowHeight;
        // A drum row's value is a pad index, so the black-key test must not be applied to it.
        const bool black = ! rows[i].drum && juce::MidiMessage::isMidiNoteBlack (rows[i].value);
        canvas.fill (juce::Rectangle<int> (left, y, plotWidth, rowHeight - 1).toFloat(),
                     rows[i].drum ? hush::skyGlow.withAlpha (0.5f) : (black ? hush::skyDeep : hush::skyMid));
        const auto name = rows[i].drum ? juce::String (drumPadNames[(size_t) rows[i].value])
                                       : juce::MidiMessage::getMidiNoteName (rows[i].value, true, true, 4);
        canvas.text (name, juce::Rectangle<int> (4, y, left - 8, rowHeight).toFloat(), juce::Justification::centredRight,
                     hush::makeFont ((float) rowHeight - 1.0f), hush::hint);
    }

    // The time axis: a line over the roll at each tick, its label below.
    for (const auto& tick : PianoRoll::ticksFor (seconds))
    {
        // Rounding down to a whole pixel keeps the one-pixel line from being smeared over two
        // columns.
        canvas.fill ({ std::floor (tick.x), (float) rollTop, 1.0f, (float) (height - axis - rollTop) },
                     hush::outline.withAlpha (1.0f));
        if (tick.label.isNotEmpty())
            canvas.text (tick.label, { tick.labelBox.getX(), (float) (height - axis + 4), tick.labelBox.getWidth(), 14.0f },
                         juce::Justification::centred, PianoRoll::labelFont(), hush::hint);
    }

    // Notes and hits, brighter when louder.
    for (const auto& n : notes)
    {
        int row = -1;
        // The drum flag is compared along with the value, since pad 3 and MIDI note 3 are
        // different rows with the same number.
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].drum == (n.pad >= 0) && rows[i].value == (n.pad >= 0 ? n.pad : n.note))
                row = (int) i;
        if (row < 0)
            continue;
        const float x = xOf (n.startSeconds);
        // A hit gets a fixed 3-pixel mark whatever its duration; a melody note is at least 2
        // pixels wide, so a very short one stays visible.
        const float w = n.pad >= 0 ? 3.0f : juce::jmax (2.0f, xOf (n.startSeconds + n.durationSeconds) - x);
        // Velocity 127 is fully opaque and velocity 1 has an alpha of about 0.45, so the quietest
        // note can still be seen on its row.
        const auto colour = (n.pad >= 0 ? hush::moonlight : hush::accent)
                                .withAlpha (0.45f + 0.55f * (float) juce::jlimit (1, 127, n.velocity) / 127.0f);
        canvas.fill ({ x, (float) (rollTop + row * rowHeight), w, (float) rowHeight - 1.0f }, colour);
    }
}
} // namespace

bool PianoRoll::formatFor (const juce::File& file, Format& format)
{
    // format is written only when the extension is known; on false the caller's value is left as
    // it was.
    if (file.hasFileExtension ("png"))
        format = Format::png;
    else if (file.hasFileExtension ("jpg;jpeg"))
        format = Format::jpeg;
    else if (file.hasFileExtension ("svg"))
        format = Format::svg;
    else
        return false;
    return true;
}

std::vector<juce::Range<float>> PianoRoll::columnsOf (juce::AudioFormatReader& reader, int count)
{
    // The ranges start out empty at 0, which is what the caller gets for an input without samples;
    // a negative count gives no columns.
    std::vector<juce::Range<float>> columns ((size_t) juce::jmax (0, count));
    const juce::int64 total = reader.lengthInSamples;
    const int channels = (int) reader.numChannels;
    if (total <= 0 || channels <= 0)
        return columns;
    std::vector<juce::Range<float>> levels ((size_t) channels);
    for (int c = 0; c < count; ++c)
    {
        // Each end is computed as the next start is, so spans meet without gap or overlap: 10
        // samples in 4 columns give 0-2, 2-5, 5-7 and 7-10. With fewer samples than columns, the
        // minimum of one sample makes neighbouring columns repeat a sample.
        const juce::int64 start = total * c / count;
        const juce::int64 end = juce::jmax (start + 1, total * (c + 1) / count);
        reader.readMaxLevels (start, end - start, levels.data(), channels);
        auto r = levels[0];
        for (const auto& l : levels)
            r = r.getUnionWith (l);
        columns[(size_t) c] = r;
    }
    return columns;
}

juce::Image PianoRoll::draw (const std::vector<ConvertedNote>& notes, const std::vector<juce::Range<float>>& minMax,
                             double seconds)
{
    juce::Image image (juce::Image::RGB, width, heightFor (rowsFor (notes).size()), true);
    ImageCanvas canvas (image);
    canvas.fill (image.getBounds().toFloat(), hush::night);
    paint (canvas, notes, minMax, seconds);
    return image;
}

juce::String PianoRoll::drawSvg (const std::vector<ConvertedNote>& notes, const std::vector<juce::Range<float>>& minMax,
                                 double seconds)
{
    SvgWriter svg (width, heightFor (rowsFor (notes).size()), hush::night);
    SvgCanvas canvas (svg);
    paint (canvas, notes, minMax, seconds);
    return svg.toString();
}

juce::MemoryBlock PianoRoll::encode (Format format, const std::vector<ConvertedNote>& notes,
                                     const std::vector<juce::Range<float>>& minMax, double seconds)
{
    if (format == Format::svg)
    {
        // The SVG goes out as its UTF-8 bytes, without a terminating zero.
        const auto text = drawSvg (notes, minMax, seconds).toStdString();
        return { text.data(), text.size() };
    }
    juce::MemoryOutputStream stream;
    const auto image = draw (notes, minMax, seconds);
    bool written = false;
    if (format == Format::jpeg)
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.92f);
        written = jpeg.writeImageToStream (image, stream);
    }
    else
    {
        juce::PNGImageFormat png;
        written = png.writeImageToStream (image, stream);
    }
    // A failed encoder may have left some bytes in the stream; they are dropped, so that an empty
    // block tells the caller of the failure.
    return written ? stream.getMemoryBlock() : juce::MemoryBlock();
}

std::vector<PianoRoll::Row> PianoRoll::rowsFor (const std::vector<ConvertedNote>& notes)
{
    // The set leaves one entry for each pad, sorted by index, however many hits there are.
    std::set<int> pads;
    // These lie outside the MIDI range, so high stays -1 when there are only drum hits, and no
    // melody rows are added.
    int low = 128, high = -1;
    for (const auto& n : notes)
    {
        if (n.pad >= 0)
            pads.insert (n.pad);
        else
        {
            low = std::min (low, n.note);
            high = std::max (high, n.note);
        }
    }
    std::vector<Row> rows;
    for (int pad : pads)
        rows.push_back ({ true, pad });
    // Notes from 60 to 64 give rows 65 down to 59; at the ends of the MIDI range the margin is cut
    // off at 127 and 0.
    if (high >= 0)
        for (int note = std::min (127, high + 1); note >= std::max (0, low - 1); --note)
            rows.push_back ({ false, note });
    return rows;
}

juce::Font PianoRoll::labelFont()
{
    return hush::makeFont (11.0f);
}

juce::String PianoRoll::timeLabel (double time, double seconds, double step)
{
    // The format follows the length of the whole picture, not the time of this tick, so labels
    // along one axis read alike. The step sets the decimals: 0.05 gives "0.05 s", 0.5 gives "0.5
    // s" and 5 gives "5 s".
    if (seconds < 60.0)
        return (step < 1.0 ? juce::String (time, step < 0.1 ? 2 : 1) : juce::String ((int) std::lround (time))) + " s";
    const auto whole = (long) std::lround (time);
    // The padding makes 125 seconds read "2:05"; in the long form below, 3725 seconds read
    // "1:02:05".
    const auto ss = juce::String ((int) (whole % 60)).paddedLeft ('0', 2);
    if (seconds < 3600.0)
        return juce::String (whole / 60) + ":" + ss;
    return juce::String (whole / 3600) + ":" + juce::String ((int) (whole / 60 % 60)).paddedLeft ('0', 2) + ":" + ss;
}

double PianoRoll::tickStep (double seconds)
{
    const double span = juce::jmax (seconds, 0.001);
    // Round steps of seconds, then minutes, then hours, then days.
    std::vector<double> steps { 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 20, 30, 60, 120, 300, 600, 900, 1200, 1800,
                                3600, 7200, 10800, 21600, 43200, 86400 };
    // Tries the steps from the smallest up and takes the first that fits. The list grows by
    // doubling once it is used up, so the search goes on past a day for very long inputs.
    for (size_t i = 0;; ++i)
    {
        if (i == steps.size())
            steps.push_back (steps.back() * 2.0);
        const double step = steps[i];
        // The small addition makes up for quotients that fall just short: 0.3 / 0.1 comes out
        // slightly below 3 and would otherwise lose the last tick.
        const double last = std::floor (span / step + 1e-9) * step;
        const float widest = juce::jmax (labelWidth (timeLabel (last, span, step)), labelWidth (timeLabel (step, span, step)));
        // The pixels between two ticks must hold both the least spacing and the wider of the two
        // measured labels. For 60 seconds a step of 2 gives about 37 pixels and is passed over; 5
        // gives about 94 and is taken.
        if ((float) (step / span) * (float) plotWidth >= juce::jmax (tickSpacing, widest + labelGap))
            return step;
    }
}

std::vector<PianoRoll::Tick> PianoRoll::ticksFor (double seconds)
{
    const double span = juce::jmax (seconds, 0.001);
    const double step = tickStep (span);
    std::vector<Tick> ticks;
    float previousEnd = -1.0e9f;
    for (int k = 0;; ++k)
    {
        // Multiplying instead of adding the step up keeps rounding errors from piling up along the
        // axis.
        const double t = k * step;
        // The tolerance keeps a tick that falls exactly on the end of the input.
        if (t > span * (1.0 + 1e-9))
            break;
        Tick tick { t, (float) left + (float) (t / span) * (float) plotWidth, timeLabel (t, span, step), {} };
        const float w = labelWidth (tick.label);
        auto box = juce::Rectangle<float> (tick.x - w * 0.5f, 0.0f, w, 14.0f);
        // A label is centred on its tick unless that would take it past the right edge; then it is
        // moved left, and the tick line stays where it is.
        if (box.getRight() > (float) width - 2.0f)
            box.setX ((float) width - 2.0f - w);
        if (box.getX() < 2.0f)
            box.setX (2.0f);
        // A crowded label is blanked, but its tick is still added and its line drawn. previousEnd
        // then stays at the last label kept, and it starts far to the left so that the first label
        // always passes.
        if (box.getX() < previousEnd + labelGap)
            tick.label.clear();
        else
        {
            tick.labelBox = box;
            previousEnd = box.getRight();
        }
        ticks.push_back (tick);
    }
    return ticks;
}
