#pragma once

#include <cstdint>

// The melody parameters, read once at the start of every block.
struct TrackerSettings
{
    enum PitchMode : int32_t
    {
        Scale = 0,
        Chromatic = 1,
        Free = 2
    };

    int32_t pitchMode = Scale;
    int32_t key = 0;           // 0 = C .. 11 = B
    int32_t scale = 0;         // row of the scale table
    float gate = 0.012f;       // minimum RMS level of a voiced frame
    float minClarity = 0.8f;
    int32_t octave = 0;        // -2..2
    float bendRange = 2.0f;    // semitones: 2, 12 or 24
};
