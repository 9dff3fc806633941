#pragma once

#include "tools/Converter.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// A picture of what was heard: the input's waveform on top, the notes below on a piano roll
// (one row per semitone, named on the left), drum hits on rows of their own named by pad.
class PianoRoll
{
public:
    static constexpr int width = 1200;

    // minMax holds, for each of `width` columns, the lowest and highest input sample.
    static juce::Image draw (const std::vector<ConvertedNote>& notes, const std::vector<juce::Range<float>>& minMax,
                             double seconds);

    // Rows of the roll, top to bottom: drum pads first (by pad index), then melody notes from
    // the highest to the lowest, with a semitone of margin.
    struct Row
    {
        bool drum;
        int value;   // pad index or MIDI note
    };
    static std::vector<Row> rowsFor (const std::vector<ConvertedNote>& notes);
};
