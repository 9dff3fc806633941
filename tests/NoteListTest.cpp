/*
 * Pins the two text forms of a converted note list, CSV and JSON, and the choice between them by
 * file name. The fixed notes below feed both writers, so the CSV is compared character by
 * character, while the JSON is parsed back and compared field by field within tolerances. Both
 * forms give an offset, the start plus the duration, where the notes hold a duration.
 */
#include "tools/convert/NoteList.h"

#include <gtest/gtest.h>

namespace
{
// A melody note with bends, one that leaves its pad and bends at their defaults, and a drum hit.
// The odd times test the decimals: 2.000001 + 0.000023 must come out as 2.000024.
const std::vector<ConvertedNote> someNotes {
    { 0.25, 0.5, 1, 64, 90, -1, { { 0.25, 8192, 0.0f }, { 0.5, 9421, 0.3f } } },
    { 1.0, 1.0 / 3.0, 1, 67, 1 },
    { 2.000001, 0.000023, 10, 38, 127, 1 },
};
} // namespace

TEST (NoteList, FormatFromTheFileName)
{
    struct Case { const char* name; bool known; NoteList::Format format; };
    // Case does not matter and only the last extension counts, so "notes.csv.mid" is unknown, as
    // is a bare "csv" without a dot.
    const Case cases[] = {
        { "notes.csv", true, NoteList::Format::csv },   { "NOTES.CSV", true, NoteList::Format::csv },
        { "a/b.json", true, NoteList::Format::json },   { "x.Json", true, NoteList::Format::json },
        { "notes.txt", false, {} },                     { "notes", false, {} },
        { "csv", false, {} },                           { "notes.csv.mid", false, {} },
    };
    for (const auto& c : cases)
    {
        NoteList::Format format {};
        EXPECT_EQ (NoteList::formatFor (juce::File ("/tmp").getChildFile (c.name), format), c.known) << c.name;
        // For an unknown name only the false return is checked, not what is left in format.
        if (c.known)
        {
            EXPECT_EQ (format, c.format) << c.name;
        }
    }
}

TEST (NoteList, CsvHasTheHeaderThenOneNotePerLine)
{
    // A list with drum hits names each hit's pad in a last column.
    struct Case { std::vector<ConvertedNote> notes; const char* csv; };
    // One hit is enough to add the pad column to the whole list, and melody rows then end in a
    // bare comma. An empty list still gets the header, without that column.
    const Case cases[] = {
        { someNotes, "onset,offset,note,velocity,pad\n"
                     "0.250000,0.750000,64,90,\n"
                     "1.000000,1.333333,67,1,\n"
                     "2.000001,2.000024,38,127,Snare\n" },
        { { someNotes[0], someNotes[1] }, "onset,offset,note,velocity\n"
                                          "0.250000,0.750000,64,90\n"
                                          "1.000000,1.333333,67,1\n" },
        { { { 0.5, 0.06, 10, 36, 100, 0 }, { 0.75, 0.06, 10, 46, 80, 3 }, { 1.0, 0.06, 10, 51, 70, 7 } },
          "onset,offset,note,velocity,pad\n"
          "0.500000,0.560000,36,100,Kick\n"
          "0.750000,0.810000,46,80,Open Hat\n"
          "1.000000,1.060000,51,70,Ride\n" },
        { {}, "onset,offset,note,velocity\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (NoteList::toCsv (c.notes), c.csv);
}

TEST (NoteList, JsonIsAnObjectWithANotesArray)
{
    for (const bool withBends : { false, true })
    {
        const auto text = NoteList::toJson (someNotes, withBends);
        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk()) << text;
        // getArray gives null when the value is not an array, so the assertion must come before
        // the size is read.
        const auto* notes = parsed["notes"].getArray();
        ASSERT_NE (notes, nullptr) << text;
        ASSERT_EQ (notes->size(), 3);
        for (size_t i = 0; i < someNotes.size(); ++i)
        {
            const auto& n = (*notes)[(int) i];
            const auto& want = someNotes[i];
            // The tolerance lets 1.333333 stand for 1 + 1/3, but five decimals would fail: 2.00002
            // is 4e-6 away from 2.000024.
            EXPECT_NEAR ((double) n["onset"], want.startSeconds, 1e-6);
            EXPECT_NEAR ((double) n["offset"], want.startSeconds + want.durationSeconds, 1e-6);
            EXPECT_EQ ((int) n["note"], want.note);
            EXPECT_EQ ((int) n["velocity"], want.velocity);
            // Drum hits name their pad; only melody notes carry bends, and only when asked.
            EXPECT_EQ (n["pad"].toString(), want.pad == 1 ? "Snare" : "");
            // The second note has no bends, yet with bends asked for it must still carry the
            // property, as an empty array.
            EXPECT_EQ (n.hasProperty ("bends"), withBends && want.pad < 0) << text;
            if (! withBends || want.pad >= 0)
                continue;
            const auto* bends = n["bends"].getArray();
            ASSERT_NE (bends, nullptr);
            ASSERT_EQ (bends->size(), (int) want.bends.size());
            for (size_t b = 0; b < want.bends.size(); ++b)
            {
                EXPECT_NEAR ((double) (*bends)[(int) b]["time"], want.bends[b].seconds, 1e-6);
                EXPECT_EQ ((int) (*bends)[(int) b]["value"], want.bends[b].value);
                EXPECT_NEAR ((double) (*bends)[(int) b]["semitones"], want.bends[b].semitones, 1e-4);
            }
        }
    }
    // With no notes the key must still hold an array of size 0, so a reader can loop over it
    // without a special case.
    juce::var empty;
    ASSERT_TRUE (juce::JSON::parse (NoteList::toJson ({}, true), empty).wasOk());
    ASSERT_NE (empty["notes"].getArray(), nullptr);
    EXPECT_EQ (empty["notes"].getArray()->size(), 0);
}
