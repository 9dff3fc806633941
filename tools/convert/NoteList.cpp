#include "tools/convert/NoteList.h"

#include "core/shared/DrumPads.h"

#include <algorithm>

namespace
{
juce::String seconds (double value)
{
    return juce::String (value, 6);
}

// A drum hit's pad name, empty for a melody note.
juce::String padName (int pad)
{
    return pad >= 0 && pad < numDrumPads ? juce::String (drumPadNames[(size_t) pad]) : juce::String();
}
} // namespace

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
    const bool drums = std::any_of (notes.begin(), notes.end(), [] (const auto& n) { return n.pad >= 0; });
    juce::String text = drums ? "onset,offset,note,velocity,pad\n" : "onset,offset,note,velocity\n";
    for (const auto& n : notes)
    {
        text << seconds (n.startSeconds) << ',' << seconds (n.startSeconds + n.durationSeconds) << ',' << n.note << ','
             << n.velocity;
        if (drums)
            text << ',' << padName (n.pad);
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
        text << (i == 0 ? "\n" : ",\n") << "    { \"onset\": " << seconds (n.startSeconds)
             << ", \"offset\": " << seconds (n.startSeconds + n.durationSeconds) << ", \"note\": " << n.note
             << ", \"velocity\": " << n.velocity;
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
