#pragma once

#include "analysis/FeatureVector.h"
#include "analysis/VoiceFeatures.h"

#include <cstdint>

// One taught hit: the pad it belongs to (0..7) and its features; a hit taught with the Voice
// ears also carries the Voice features (the Classic ones are then those of its first 1024
// samples).
struct TrainingExample
{
    int32_t pad = 0;
    FeatureVector features;
    VoiceFeatures voice;
};
