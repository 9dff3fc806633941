#pragma once

// Small synthetic pitch tracks for the note segmenters' tests: piece by piece, the fractional
// note (NaN: unvoiced) and the level of every 256-sample analysis frame at 44.1 kHz.
#include "analysis/NoteSegmenter.h"

#include <cmath>
#include <functional>
#include <vector>

namespace pitchtrack
{
inline constexpr int hop = 256;
inline constexpr int64_t window = 1024;
inline constexpr double rate = 44100.0;

inline int framesFor (double seconds) { return (int) std::lround (seconds * rate / hop); }

struct Track
{
    std::vector<PitchFrame> frames;

    Track& add (double seconds, const std::function<float (double t)>& note, float level = 0.1f)
    {
        return add (seconds, note, [level] (double) { return level; });
    }

    Track& add (double seconds, const std::function<float (double t)>& note, const std::function<float (double t)>& level)
    {
        const int count = framesFor (seconds);
        for (int i = 0; i < count; ++i)
        {
            const double t = (double) i / count;
            const float m = note (t);
            PitchFrame f;
            f.position = window + (int64_t) frames.size() * hop;
            f.level = level (t);
            if (m == m)
            {
                f.frequency = 440.0f * std::pow (2.0f, (m - 69.0f) / 12.0f);
                f.clarity = 0.95f;
            }
            frames.push_back (f);
        }
        return *this;
    }

    Track& rest (double seconds) { return add (seconds, [] (double) { return NAN; }, 0.0f); }
};

inline auto steady (float m) { return [m] (double) { return m; }; }

} // namespace pitchtrack
