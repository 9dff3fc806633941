#pragma once

#include <array>
#include <cstddef>

// What the Voice ears keep of one beatboxed hit: how its first 46 ms evolve (see
// VoiceDrumFeatures for the layout) and how loud it was.
struct VoiceFeatures
{
    static constexpr int size = 83;
    std::array<float, size> values {};
    float levelDb = -120.0f;   // loudest 512-sample frame of the hit, dB re full scale (RMS)

    float& operator[] (int i) noexcept { return values[(std::size_t) i]; }
    float operator[] (int i) const noexcept { return values[(std::size_t) i]; }
};
