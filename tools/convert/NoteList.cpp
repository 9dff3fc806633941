/*
 * Turns the converted notes into CSV or JSON text. A caller can take the format from the file's
 * extension with formatFor and pass it to format, which hands the notes to one of two writers.
 * Both writers keep the notes in the order given, so any sorting has to be done before, and they
 * share the helpers that fix the decimals of times and pitches.
 */
#include "tools/convert/NoteList.h"

#include "core/shared/DrumPads.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::String seconds (double value)
{
    return juce::String (value, 6);
}

// A sung pitch in fractional MIDI notes, to the cent; empty when not known.
juce::String pitch (float sung)
{
    return std::isfinite (sung) ? juce::String (sung, 2) : juce::String();
}

// A drum hit's pad name, empty for a melody note.
juce::String padName (int pad)
{
    // The index is checked at both ends before the table is read, so -1 or a number past the last
    // pad gives an empty string.
    return pad >= 0 && pad < numDrumPads ? juce::String (drumPadNames[(size_t) pad]) : juce::String();
}
} // namespace

// `format` is written only on a match; on false it keeps what the caller put there.
bool NoteList::formatFor (const juce::File& file, Format& format)
{
    if (file.hasFileExtension ("csv"))
        format = Format::csv;
    else if (file.hasFileExtension ("json"))
        format = Format::json;
    else
        return false;
    return true;
}

juce::String NoteList::toCsv (const std::vector<ConvertedNote>& notes)
{
    // One drum hit anywhere settles the header for the whole list and rules out the sung column,
    // so every row has as many cells as the header. An empty list gives the four-column header
    // alone.
    const bool drums = std::any_of (notes.begin(), notes.end(), [] (const auto& n) { return n.pad >= 0; });
    const bool sung = ! drums && std::any_of (notes.begin(), notes.end(), [] (const auto& n) { return std::isfinite (n.sung); });
    juce::String text = drums ? "onset,offset,note,velocity,pad\n" : (sung ? "onset,offset,note,velocity,sung\n" : "onset,offset,note,velocity\n");
    for (const auto& n : notes)
    {
        text << seconds (n.startSeconds) << ',' << seconds (n.startSeconds + n.durationSeconds) << ',' << n.note << ','
             << n.velocity;
        if (drums)
            text << ',' << padName (n.pad);
        if (sung)
            text << ',' << pitch (n.sung);
        text << '\n';
    }
    return text;
}

juce::String NoteList::toJson (const std::vector<ConvertedNote>& notes, bool withBends)
{
    juce::String text = "{\n  \"notes\": [";
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        // The comma goes before each object but the first, so none trails the last, which JSON
        // forbids.
        text << (i == 0 ? "\n" : ",\n") << "    { \"onset\": " << seconds (n.startSeconds)
             << ", \"offset\": " << seconds (n.startSeconds + n.durationSeconds) << ", \"note\": " << n.note
             << ", \"velocity\": " << n.velocity;
        if (n.pad < 0 && std::isfinite (n.sung))
            text << ", \"sung\": " << pitch (n.sung);
        if (n.pad >= 0 && n.pad < numDrumPads)
            text << ", \"pad\": " << juce::JSON::toString (juce::String (drumPadNames[(size_t) n.pad]));
        if (withBends && n.pad < 0)
        {
            text << ", \"bends\": [";
            for (size_t b = 0; b < n.bends.size(); ++b)
                text << (b == 0 ? " " : ", ") << "{ \"time\": " << seconds (n.bends[b].seconds)
                     << ", \"value\": " << n.bends[b].value << ", \"semitones\": " << juce::String (n.bends[b].semitones, 4)
                     << " }";
            text << (n.bends.empty() ? "]" : " ]");
        }
        text << " }";
    }
    text << (notes.empty() ? "]\n}\n" : "\n  ]\n}\n");
    return text;
}

juce::String NoteList::format (Format format, const std::vector<ConvertedNote>& notes, bool withBends)
{
    return format == Format::csv ? toCsv (notes) : toJson (notes, withBends);
}
