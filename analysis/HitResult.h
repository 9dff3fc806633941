#pragma once

#include <cstdint>

// The drum hit detector's answer for one sample.
struct HitResult
{
    int32_t pad = -1;        // -1: no hit at this sample
    int32_t velocity = 100;  // 60..127 for a completed capture
    bool taught = false;     // stored as a training example instead of being classified
};
