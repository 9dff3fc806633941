// The converter's offline pitch analysis on rendered voices the plug-in's detector finds hard:
// low voices, breathy voices, voices in noise; and on breath alone.
#include "analysis/OfflinePitchDetector.h"
#include "analysis/PitchDetector.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

struct Heard
{
    float voicedShare = 0.0f;   // frames with a pitch at the confidence a voiced frame needs
    float medianNote = NAN;     // of those frames, in fractional MIDI notes
};

template <typename Detector>
Heard hear (Detector& detector, const std::vector<float>& signal, float minConfidence)
{
    std::vector<float> notes;
    int frames = 0;
    for (const float x : signal)
        if (const auto r = detector.pushSample (x); r.valid)
        {
            ++frames;
            if (r.frequency > 0.0f && r.clarity >= minConfidence)
                notes.push_back ((float) (69.0 + 12.0 * std::log2 (r.frequency / 440.0)));
        }
    Heard heard;
    heard.voicedShare = frames > 0 ? (float) notes.size() / (float) frames : 0.0f;
    if (! notes.empty())
    {
        std::nth_element (notes.begin(), notes.begin() + (std::ptrdiff_t) notes.size() / 2, notes.end());
        heard.medianNote = notes[notes.size() / 2];
    }
    return heard;
}

std::vector<float> mixed (std::vector<float> voice, const std::vector<float>& noise)
{
    for (size_t i = 0; i < voice.size() && i < noise.size(); ++i)
        voice[i] += noise[i];
    return voice;
}
} // namespace

// Each voice is heard in nearly every frame at its own pitch; the plug-in's detector, with
// its absolute dip threshold and 1024-sample window, loses the breathy and noisy ones and
// cannot reach below 86 Hz.
TEST (OfflinePitchDetector, HearsLowBreathyAndNoisyVoices)
{
    constexpr int length = (int) rate;   // one second
    struct Case
    {
        const char* name;
        double note;
        std::vector<float> signal;
    };
    const Case cases[] = {
        { "a bass at A1 (55 Hz)", 33.0, testsignals::voice (testsignals::midiToHz (33.0), rate, length, 0.3f, 0.2) },
        { "a bass at E2 (82 Hz)", 40.0, testsignals::voice (testsignals::midiToHz (40.0), rate, length, 0.3f, 0.2) },
        { "a breathy alto, hiss 8 dB below the voice", 62.3,
          mixed (testsignals::voice (testsignals::midiToHz (62.3), rate, length, 0.2f, 0.2), testsignals::noise (length, 0.1f, 3u)) },
        { "a baritone in hiss 8 dB below the voice", 43.0,
          mixed (testsignals::voice (testsignals::midiToHz (43.0), rate, length, 0.2f, 0.2), testsignals::noise (length, 0.1f, 4u)) },
    };
    for (const auto& c : cases)
    {
        OfflinePitchDetector detector;
        detector.prepare (rate, 55.0, 1500.0);
        const auto heard = hear (detector, c.signal, 0.5f);
        EXPECT_GE (heard.voicedShare, 0.9f) << c.name;
        EXPECT_NEAR (heard.medianNote, c.note, 0.15) << c.name;

        PitchDetector plugin;
        plugin.prepare (rate, 55.0, 2000.0);
        const auto live = hear (plugin, c.signal, 0.8f);
        EXPECT_FALSE (live.voicedShare >= 0.9f && std::fabs (live.medianNote - c.note) <= 0.1f)
            << c.name << ": the plug-in's detector hears it too (" << live.voicedShare << ", " << live.medianNote << ")";
    }
}

// Breath, hiss and silence are no voice: hardly a frame reaches the confidence of a voiced one.
TEST (OfflinePitchDetector, BreathAndSilenceAreNoVoice)
{
    const std::vector<float> silence ((size_t) rate, 0.0f);
    for (const auto& signal : { testsignals::noise ((int) rate, 0.2f, 7u), testsignals::noise ((int) rate, 0.001f, 8u), silence })
    {
        OfflinePitchDetector detector;
        detector.prepare (rate, 55.0, 1500.0);
        EXPECT_LT (hear (detector, signal, 0.5f).voicedShare, 0.05f);
    }
}
