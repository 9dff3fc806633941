#pragma once

#include "analysis/FeatureVector.h"
#include "analysis/VoiceFeatures.h"

#include <cstdint>

// One taught hit: the pad it belongs to (0..7) and its features. A hit taught with the Voice
// ears is `voiced`: its Voice features are kept apart, in a VoiceExample (its Classic features
// are then those of its first 1024 samples).
struct TrainingExample
{
    int32_t pad = 0;
    FeatureVector features;
    bool voiced = false;
};

// The Voice features of a voiced example, with its pad.
struct VoiceExample
{
    int32_t pad = 0;
    VoiceFeatures voice;
};
