#pragma once

#include "tools/convert/ConversionResult.h"

#include <juce_core/juce_core.h>

#include <vector>

// The notes heard as a list for spreadsheets and analysis tools.
//
// CSV: a header line "onset,offset,note,velocity", then one note per line in time order;
// onset and offset in seconds with six decimals, the MIDI note (a drum hit's pad note) and
// the velocity. A list with drum hits has a fifth column, "pad": the hit's pad name (empty
// for a melody note). A melody heard with offline tracking has a fifth column "sung" instead:
// the pitch sung, in MIDI notes with two decimals (60.23 is 23 cents above middle C), before
// the pitch mode rounded it. Pitch bends are left out: a flat table has no room for them.
//
// JSON: an object with a "notes" array, one object per note with "onset", "offset", "note"
// and "velocity"; a melody note heard with offline tracking also carries "sung" (as in the
// CSV), a drum hit "pad" (the pad's name), and in Free mode every
// melody note carries "bends": its pitch-bend messages, each with "time" in seconds, the
// 14-bit "value" (8192 is centre) and the bend in "semitones".
class NoteList
{
public:
    enum class Format
    {
        csv,
        json
    };

    // The format the file's extension asks for (.csv or .json, any case); false for others.
    static bool formatFor (const juce::File& file, Format& format);

    static juce::String toCsv (const std::vector<ConvertedNote>& notes);
    static juce::String toJson (const std::vector<ConvertedNote>& notes, bool withBends);
    static juce::String format (Format format, const std::vector<ConvertedNote>& notes, bool withBends);
};
