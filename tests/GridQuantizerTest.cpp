#include "tools/GridQuantizer.h"

#include <gtest/gtest.h>

TEST (GridQuantizer, GridNames)
{
    struct Case { const char* name; double quarters; };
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
        const GridQuantizer q (GridQuantizer::gridInQuarters (c.grid) * 60.0 / c.bpm, c.strength);
        const auto out = q.apply (c.in);
        EXPECT_NEAR (out.start, c.out.start, 1e-9) << c.what;
        EXPECT_NEAR (out.end, c.out.end, 1e-9) << c.what;
    }
}
