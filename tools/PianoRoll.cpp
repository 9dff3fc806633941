/*
 * Draws the notes and the waveform into one image. rowsFor decides which rows the roll has, and
 * draw then uses a row's index in that list as its vertical position, once for the row backgrounds
 * and again for the notes, so both passes must work from the same list. Times in seconds become x
 * positions through xOf, which the grid and the notes share. Nothing is kept between calls.
 */
#include "tools/PianoRoll.h"

#include "core/DrumPads.h"
#include "editor/FontHelper.h"
#include "editor/Palette.h"

#include <algorithm>
#include <cmath>
#include <set>

std::vector<PianoRoll::Row> PianoRoll::rowsFor (const std::vector<ConvertedNote>& notes)
{
    // The set drops repeated pads and hands them back in ascending order, which is the order of
    // the drum rows.
    std::set<int> pads;
    // Both start outside the MIDI range, so the first melody note replaces them; high still at -1
    // afterwards means there was no melody.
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
    // Semitones that were not sung get rows too: notes 60 and 64 give 65 down to 59, seven rows.
    // The clamps keep the margin inside 0..127.
    if (high >= 0)
        for (int note = std::min (127, high + 1); note >= std::max (0, low - 1); --note)
            rows.push_back ({ false, note });
    return rows;
}

juce::Image PianoRoll::draw (const std::vector<ConvertedNote>& notes, const std::vector<juce::Range<float>>& minMax,
                             double seconds)
{
    const auto rows = rowsFor (notes);
    const int left = 64, top = 12, waveHeight = 110, gap = 16, axis = 24;
    const int rowHeight = rows.size() > 40 ? 8 : 12;
    const int rollTop = top + waveHeight + gap;
    // At least one row of height is kept, so an empty note list still yields a roll area and an
    // axis.
    const int height = rollTop + juce::jmax (1, (int) rows.size()) * rowHeight + axis;
    const int plotWidth = width - left - 12;
    // Keeps xOf from dividing by zero when the length is 0.
    const double span = juce::jmax (seconds, 0.001);
    auto xOf = [&] (double t) { return (float) left + (float) (t / span) * (float) plotWidth; };

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (hush::night);

    // Waveform.
    g.setColour (hush::skyMid);
    g.fillRect (left, top, plotWidth, waveHeight);
    g.setColour (hush::lavender.withAlpha (0.85f));
    const float mid = (float) top + waveHeight * 0.5f;
    for (int x = 0; x < plotWidth && ! minMax.empty(); ++x)
    {
        // Scales the column to the size of minMax: with 1200 entries and a plot of 1124 pixels,
        // the last column, 1123, reads entry 1198.
        const auto& r = minMax[(size_t) juce::jmin ((int) minMax.size() - 1, x * (int) minMax.size() / plotWidth)];
        const float y1 = mid - juce::jlimit (-1.0f, 1.0f, r.getEnd()) * waveHeight * 0.5f;
        const float y2 = mid - juce::jlimit (-1.0f, 1.0f, r.getStart()) * waveHeight * 0.5f;
        g.drawVerticalLine (left + x, y1, juce::jmax (y2, y1 + 1.0f));
    }
    g.setFont (hush::makeFont (11.0f));
    g.setColour (hush::hint);
    g.drawText ("input", juce::Rectangle<int> (4, top, left - 8, 16), juce::Justification::left);

    // Rows with their names, and a grid every second.
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const int y = rollTop + (int) i * rowHeight;
        const bool black = ! rows[i].drum && juce::MidiMessage::isMidiNoteBlack (rows[i].value);
        g.setColour (rows[i].drum ? hush::skyGlow.withAlpha (0.5f) : (black ? hush::skyDeep : hush::skyMid));
        g.fillRect (left, y, plotWidth, rowHeight - 1);
        const auto name = rows[i].drum ? juce::String (drumPadNames[(size_t) rows[i].value])
                                       : juce::MidiMessage::getMidiNoteName (rows[i].value, true, true, 4);
        g.setColour (hush::hint);
        g.setFont (hush::makeFont ((float) rowHeight - 1.0f));
        g.drawText (name, juce::Rectangle<int> (4, y, left - 8, rowHeight), juce::Justification::centredRight);
    }
    // Up to 20 s there is a line each second, up to 120 s every 5 s, beyond that every 10 s.
    const double step = span > 120.0 ? 10.0 : (span > 20.0 ? 5.0 : 1.0);
    g.setFont (hush::makeFont (11.0f));
    for (double t = 0.0; t <= span + 1e-9; t += step)
    {
        const float x = xOf (t);
        g.setColour (hush::outline.withAlpha (1.0f));
        g.drawVerticalLine ((int) x, (float) rollTop, (float) (height - axis));
        g.setColour (hush::hint);
        g.drawText (juce::String ((int) std::lround (t)) + " s", juce::Rectangle<float> (x - 20.0f, (float) (height - axis + 4), 40.0f, 14.0f),
                    juce::Justification::centred);
    }

    // Notes and hits, brighter when louder.
    for (const auto& n : notes)
    {
        int row = -1;
        // The kind is compared as well as the number, because a pad index and a MIDI note can be
        // equal.
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].drum == (n.pad >= 0) && rows[i].value == (n.pad >= 0 ? n.pad : n.note))
                row = (int) i;
        if (row < 0)
            continue;
        const float x = xOf (n.startSeconds);
        // A hit is a mark of fixed width whatever its duration; a very short note still gets 2
        // pixels.
        const float w = n.pad >= 0 ? 3.0f : juce::jmax (2.0f, xOf (n.startSeconds + n.durationSeconds) - x);
        // Opacity runs from about 0.45 at velocity 1 to 1.0 at velocity 127; velocity 64 gives
        // about 0.73.
        const auto colour = (n.pad >= 0 ? hush::moonlight : hush::accent)
                                .withAlpha (0.45f + 0.55f * (float) juce::jlimit (1, 127, n.velocity) / 127.0f);
        g.setColour (colour);
        g.fillRect (x, (float) (rollTop + row * rowHeight), w, (float) rowHeight - 1.0f);
    }
    return image;
}
