#pragma once

// One analysis of the pitch detector. frequency and clarity are 0 when no pitch was
// found; valid tells whether an analysis ran for the sample that returned it.
struct PitchResult
{
    float frequency = 0.0f;
    float clarity = 0.0f;
    float level = 0.0f;
    bool valid = false;
};
