/*
 * Checks snapping of note times to a musical grid, from the grid's name to a whole voice. A name
 * becomes a length in quarter notes, which the tempo turns into a step in seconds; that step and a
 * strength from 0 to 1 build the quantizer. Single spans are then tested on their own, and lists
 * of notes together, where neighbours can merge, move on or be cut. The tables hold expected
 * results worked out by hand, and each row is independent of the others.
 */
#include "tools/convert/GridQuantizer.h"

#include <gtest/gtest.h>

TEST (GridQuantizer, GridNames)
{
    struct Case { const char* name; double quarters; };
    // Zero is the answer for a name that is not accepted. Outer spaces and a capital T pass, but a
    // space before the t does not. A triplet is two thirds of the plain length: 1/8t is 0.5 * 2 /
    // 3 = 1/3.
    const Case cases[] = {
        { "1/4", 1.0 },       { "1/8", 0.5 },         { "1/16", 0.25 },  { "1/32", 0.125 },
        { "1/8t", 1.0 / 3 },  { "1/16t", 1.0 / 6 },   { "1/8T", 1.0 / 3 }, { " 1/16 ", 0.25 },
        { "1/64", 0.0 },      { "1/3", 0.0 },         { "", 0.0 },       { "8", 0.0 },
        { "1/16 t", 0.0 },    { "1/4t", 0.0 },        { "quarter", 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (GridQuantizer::gridInQuarters (c.name), c.quarters) << c.name;
}

// Notes a few milliseconds off a sixteenth grid at 120 bpm (a step of 0.125 s), on an eighth
// grid at 90 bpm (0.3333 s) and on eighth triplets at 120 bpm (0.1667 s).
TEST (GridQuantizer, MovesStartsAndEndsTowardTheGrid)
{
    struct Case { double bpm; const char* grid; double strength; GridQuantizer::Span in, out; const char* what; };
    const double t8 = 1.0 / 6.0, e90 = 1.0 / 3.0;
    // An end that rounds to its start's line goes one step later: 0.54 is 4.32 steps, so it rounds
    // to 0.5 and becomes 0.625. Strength scales the move to that final place, so at 0.5 the same
    // end gives 0.54 + 0.085 / 2 = 0.5825.
    const Case cases[] = {
        { 120, "1/16", 1.0, { 0.503, 0.747 }, { 0.5, 0.75 }, "both a few ms off" },
        { 120, "1/16", 1.0, { 0.496, 0.2 + 0.553 }, { 0.5, 0.75 }, "early start, late end" },
        { 120, "1/16", 0.5, { 0.504, 0.744 }, { 0.502, 0.747 }, "strength 50 moves halfway" },
        { 120, "1/16", 0.0, { 0.504, 0.744 }, { 0.504, 0.744 }, "strength 0 moves nothing" },
        { 120, "1/16", 1.0, { 0.503, 0.54 }, { 0.5, 0.625 }, "a short note lasts one step" },
        { 120, "1/16", 1.0, { 0.503, 0.51 }, { 0.5, 0.625 }, "so does one ending on its own line" },
        { 120, "1/16", 0.5, { 0.503, 0.54 }, { 0.5015, 0.5825 }, "halfway to one step" },
        { 120, "1/16", 1.0, { 0.5625, 0.6875 }, { 0.625, 0.75 }, "halfway between lines: the later" },
        { 120, "1/8t", 1.0, { 0.338, 0.66 }, { 2 * t8, 4 * t8 }, "triplets" },
        { 120, "1/16t", 1.0, { 0.079, 0.171 }, { t8 / 2, t8 }, "sixteenth triplets" },
        { 90, "1/8", 1.0, { 0.337, 0.995 }, { e90, 3 * e90 }, "90 bpm" },
        { 90, "1/4", 1.0, { 1.329, 1.75 }, { 4 * e90, 6 * e90 }, "90 bpm, one beat at least" },
        { 120, "1/32", 1.0, { 0.0, 0.01 }, { 0.0, 0.0625 }, "from the start of the file" },
    };
    for (const auto& c : cases)
    {
        // Quarters times seconds per quarter: 1/16 at 120 bpm is 0.25 * 60 / 120 = 0.125 s.
        const GridQuantizer q (GridQuantizer::gridInQuarters (c.grid) * 60.0 / c.bpm, c.strength);
        const auto out = q.apply (c.in);
        EXPECT_NEAR (out.start, c.out.start, 1e-9) << c.what;
        EXPECT_NEAR (out.end, c.out.end, 1e-9) << c.what;
    }
}

// One voice on a sixteenth grid at 120 bpm (a step of 0.125 s): notes that land on the line
// the note before already holds merge with it (the same pitch) or move to the next line.
TEST (GridQuantizer, AVoiceStaysOneVoice)
{
    using Span = GridQuantizer::Span;
    struct Note { double start, end; int pitch; };
    struct Case
    {
        const char* what;
        double strength;
        std::vector<Note> in;
        // One span per input note; a merged note repeats the span of the note it joined.
        std::vector<Span> out;
        // For each note, the input index of the note it became part of, or its own index if it
        // stands alone.
        std::vector<size_t> into;
    };
    // In the half strength row the merged note takes the repeat's end, 0.60, halfway to 0.625:
    // 0.6125. The third note keeps index 2, since merging does not renumber.
    const Case cases[] = {
        { "apart: each to its own lines", 1.0, { { 0.49, 0.74, 60 }, { 0.76, 0.99, 62 } }, { { 0.5, 0.75 }, { 0.75, 1.0 } }, { 0, 1 } },
        { "a repeat on the same line merges", 1.0, { { 0.49, 0.53, 67 }, { 0.55, 0.60, 67 } }, { { 0.5, 0.625 }, { 0.5, 0.625 } }, { 0, 0 } },
        { "another pitch moves to the next line", 1.0, { { 0.49, 0.53, 67 }, { 0.55, 0.80, 69 } }, { { 0.5, 0.625 }, { 0.625, 0.75 } }, { 0, 1 } },
        { "a run of short notes keeps moving on", 1.0, { { 0.49, 0.52, 60 }, { 0.52, 0.55, 62 }, { 0.55, 0.58, 64 }, { 0.58, 0.70, 65 } },
          { { 0.5, 0.625 }, { 0.625, 0.75 }, { 0.75, 0.875 }, { 0.875, 1.0 } }, { 0, 1, 2, 3 } },
        { "a moved note reached by a repeat merges", 1.0, { { 0.49, 0.52, 60 }, { 0.53, 0.56, 62 }, { 0.57, 0.61, 62 } },
          { { 0.5, 0.625 }, { 0.625, 0.75 }, { 0.625, 0.75 } }, { 0, 1, 1 } },
        { "a long note is cut where the next starts", 1.0, { { 0.49, 0.76, 60 }, { 0.51, 0.70, 62 } }, { { 0.5, 0.625 }, { 0.625, 0.75 } }, { 0, 1 } },
        { "half strength: halfway to the same places", 0.5, { { 0.49, 0.53, 67 }, { 0.55, 0.60, 67 }, { 0.61, 0.70, 69 } },
          { { 0.495, 0.6125 }, { 0.495, 0.6125 }, { 0.6175, 0.725 } }, { 0, 0, 2 } },
        { "strength 0: nothing moves or merges", 0.0, { { 0.49, 0.53, 67 }, { 0.55, 0.60, 67 } }, { { 0.49, 0.53 }, { 0.55, 0.60 } }, { 0, 1 } },
    };
    for (const auto& c : cases)
    {
        const GridQuantizer q (0.125, c.strength);
        std::vector<Span> spans;
        std::vector<int> pitches;
        for (const auto& n : c.in)
        {
            spans.push_back ({ n.start, n.end });
            pitches.push_back (n.pitch);
        }
        std::vector<size_t> into;
        const auto out = q.applyToVoice (spans, pitches, into);
        // Must stop the test on a mismatch, because the loop below indexes the expected spans by
        // the result's size.
        ASSERT_EQ (out.size(), c.out.size()) << c.what;
        EXPECT_EQ (into, c.into) << c.what;
        for (size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_NEAR (out[i].start, c.out[i].start, 1e-9) << c.what << " note " << i;
            EXPECT_NEAR (out[i].end, c.out[i].end, 1e-9) << c.what << " note " << i;
        }
    }
}
