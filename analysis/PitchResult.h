#pragma once

#include <cstdint>

// One analysis of the pitch detector. frequency and clarity are 0 when no pitch was
// found; valid tells whether an analysis ran for the sample that returned it.
struct PitchResult
{
    float frequency = 0.0f;
    float clarity = 0.0f;
    float level = 0.0f;
    bool valid = false;
};

// A pitch analysis placed in time, as a pitch track holds it: the analysis and the sample at
// which its window ended. The note models take either: the real-time trackers one analysis
// as it completes, the offline tracker a whole track of frames.
struct PitchFrame : PitchResult
{
    int64_t position = 0;
};
