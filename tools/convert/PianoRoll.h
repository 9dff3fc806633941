#pragma once

#include "tools/convert/ConversionResult.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

// A picture of what was heard: the input's waveform on top, the notes below on a piano roll
// (one row per semitone, named on the left), drum hits on rows of their own named by pad, and
// a time axis whose ticks suit the length.
class PianoRoll
{
public:
    static constexpr int width = 1200;
    // The waveform strip and the roll leave room for the row names on the left and a margin on
    // the right: one pixel column of the strip per column of the input.
    static constexpr int left = 64;
    static constexpr int plotWidth = width - left - 12;

    enum class Format
    {
        png,
        jpeg,
        svg
    };

    // The format the file's extension asks for (.png, .jpg or .jpeg, .svg; any case); false for
    // others.
    static bool formatFor (const juce::File& file, Format& format);

    // The input's lowest and highest sample, over all its channels, in each of `count` equal
    // spans: every sample falls in one span, so a short burst shows in its own column.
    static std::vector<juce::Range<float>> columnsOf (juce::AudioFormatReader& reader, int count = plotWidth);

    // minMax holds, for each of any number of equal spans of the input, its lowest and highest
    // sample; a pixel column of the strip shows every span that falls in it.
    static juce::Image draw (const std::vector<ConvertedNote>& notes, const std::vector<juce::Range<float>>& minMax,
                             double seconds);
    // The same picture as SVG text.
    static juce::String drawSvg (const std::vector<ConvertedNote>& notes, const std::vector<juce::Range<float>>& minMax,
                                 double seconds);
    // The picture in the given format; empty when it cannot be encoded.
    static juce::MemoryBlock encode (Format format, const std::vector<ConvertedNote>& notes,
                                     const std::vector<juce::Range<float>>& minMax, double seconds);

    // Rows of the roll, top to bottom: drum pads first (by pad index), then melody notes from
    // the highest to the lowest, with a semitone of margin.
    struct Row
    {
        bool drum;
        int value;   // pad index or MIDI note
    };
    static std::vector<Row> rowsFor (const std::vector<ConvertedNote>& notes);

    // The time axis of a picture `seconds` long: a line every `step` seconds, the step a round
    // number of seconds, minutes or hours chosen so the labels stand apart; labels read "12 s"
    // below a minute, "m:ss" below an hour and "h:mm:ss" above. A label's box lies within the
    // picture (the last one pulled in from the right edge, or left out if it would then crowd
    // the one before it).
    struct Tick
    {
        double seconds;
        float x;
        juce::String label;              // empty when left out
        juce::Rectangle<float> labelBox;
    };
    static double tickStep (double seconds);
    static std::vector<Tick> ticksFor (double seconds);
    static juce::String timeLabel (double time, double seconds, double step);
    static juce::Font labelFont();
};
