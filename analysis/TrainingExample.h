#pragma once

#include "analysis/FeatureVector.h"

#include <cstdint>

// One taught hit: the pad it belongs to (0..7) and its features.
struct TrainingExample
{
    int32_t pad = 0;
    FeatureVector features;
};
