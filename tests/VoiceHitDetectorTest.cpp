#include "TestSignals.h"
#include "analysis/VoiceHitDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

struct VoiceEars
{
    BeatboxClassifier classifier;
    VoiceHitDetector detector { classifier };

    VoiceEars()
    {
        classifier.prepare (rate);
        detector.prepare (rate);
    }

    // The hits reported over a signal, with the sample each was reported on.
    std::vector<std::pair<int, HitResult>> run (const std::vector<float>& signal, int teachPad = -1)
    {
        detector.teachPad = teachPad;
        std::vector<std::pair<int, HitResult>> hits;
        for (size_t i = 0; i < signal.size(); ++i)
            if (const auto hit = detector.processSample (signal[i]); hit.pad >= 0)
                hits.emplace_back ((int) i, hit);
        detector.teachPad = -1;
        return hits;
    }
};

// Noise shaped by an envelope: a breath (dull, slow), a "ts" (bright, sudden) and the like.
std::vector<float> shapedNoise (int length, uint32_t seed, float amplitude, bool bright, double (*envelope) (double))
{
    auto raw = testsignals::noise (length + 1, 1.0f, seed);
    std::vector<float> out ((size_t) length);
    float smooth = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        smooth += 0.05f * (raw[(size_t) i] - smooth);   // a breath's dull colour
        const float colour = bright ? raw[(size_t) i + 1] - raw[(size_t) i] : smooth * 4.0f;
        out[(size_t) i] = amplitude * (float) envelope (i / rate) * colour;
    }
    return out;
}

double breathEnvelope (double t) { return std::sin (3.14159 * std::min (1.0, t / 0.3)); }
double hissEnvelope (double t) { return std::min (1.0, t / 0.002) * (1.0 + 0.3 * std::sin (2.0 * 3.14159 * 7.0 * t)); }
double snapEnvelope (double t) { return std::exp (-t / 0.008); }
double swellEnvelope (double t) { return std::min (1.0, t / 0.03) * std::exp (-std::max (0.0, t - 0.03) / 0.03); }

// Hits every `spacing` samples after 0.3 s, each `between` after it (when given).
std::vector<float> take (const std::vector<std::vector<float>>& hits, int spacing, const std::vector<float>& between = {})
{
    std::vector<std::pair<int, std::vector<float>>> placed;
    int position = (int) (0.3 * rate);
    for (const auto& h : hits)
    {
        placed.emplace_back (position, h);
        if (! between.empty())
            placed.emplace_back (position + spacing / 2, between);
        position += spacing;
    }
    return testsignals::placeHits (position + (int) rate / 2, placed);
}
} // namespace

// Teaching learns the hits a take holds, at whatever level the take was recorded, and not
// the breaths between them or the wobble of one long hiss.
TEST (VoiceHitDetector, TeachingLearnsOnlyTheHitsOfATake)
{
    std::vector<std::vector<float>> loudKicks, quietKicks;
    for (uint32_t i = 0; i < 6; ++i)
    {
        loudKicks.push_back (testsignals::thump (rate, 0.7f, 10u + i));
        quietKicks.push_back (testsignals::thump (rate, 0.02f, 10u + i));   // peaks near -34 dBFS
    }
    const auto breath = shapedNoise ((int) (0.3 * rate), 99u, 0.03f, false, breathEnvelope);

    struct Case
    {
        std::string name;
        std::vector<float> signal;
        int hits;
    };
    const Case cases[] = {
        { "a loud take", take (loudKicks, (int) (0.8 * rate)), 6 },
        { "a quiet take", take (quietKicks, (int) (0.8 * rate)), 6 },
        { "breaths between the hits", take (loudKicks, (int) (0.8 * rate), breath), 6 },
        { "one long wobbling hiss", take ({ shapedNoise ((int) (0.8 * rate), 7u, 0.2f, true, hissEnvelope) }, (int) rate), 1 },
    };
    for (const auto& c : cases)
    {
        VoiceEars ears;
        const auto hits = ears.run (c.signal, 1);
        EXPECT_EQ ((int) hits.size(), c.hits) << c.name;
        EXPECT_EQ (ears.classifier.countVoicePadExamples (1), c.hits) << c.name;
        for (const auto& [at, hit] : hits)
            EXPECT_TRUE (hit.taught && hit.pad == 1 && hit.velocity >= 60 && hit.velocity <= 127) << c.name;
    }
}

// Live teaching passes over a sound far weaker than what the pad was taught so far: it is not
// stored and not reported (the sheep does not jump), only counted.
TEST (VoiceHitDetector, LiveTeachingPassesOverAFarWeakerSound)
{
    VoiceEars ears;
    ears.run (take ({ testsignals::thump (rate, 0.7f, 1u), testsignals::thump (rate, 0.7f, 2u) }, (int) (0.5 * rate)), 0);
    ASSERT_EQ (ears.classifier.countVoicePadExamples (0), 2);
    const int before = ears.detector.getPassedOver();

    // Three seconds later the recent loudness has faded; the lips' smack is 35 dB down.
    auto pause = std::vector<float> ((size_t) (3.0 * rate), 0.0f);
    ears.run (pause, 0);
    const auto smack = ears.run (take ({ testsignals::thump (rate, 0.012f, 3u) }, (int) rate), 0);
    EXPECT_TRUE (smack.empty());
    EXPECT_EQ (ears.classifier.countVoicePadExamples (0), 2);
    EXPECT_GT (ears.detector.getPassedOver(), before);
}

// Two sounds with the same spectrum on average, one snapping shut and one swelling, are told
// apart by how they evolve; each hit is reported 2047 samples after its onset.
TEST (VoiceHitDetector, SoundsThatDifferOnlyInHowTheyEvolveAreToldApart)
{
    VoiceEars ears;
    const int spacing = (int) (0.4 * rate);
    auto sounds = [&] (double (*envelope) (double), uint32_t seed, int count)
    {
        std::vector<std::vector<float>> hits;
        for (int i = 0; i < count; ++i)
            hits.push_back (shapedNoise ((int) (0.12 * rate), seed + (uint32_t) i, 0.5f, true, envelope));
        return hits;
    };
    ASSERT_EQ ((int) ears.run (take (sounds (snapEnvelope, 100u, 5), spacing), 2).size(), 5);
    ASSERT_EQ ((int) ears.run (take (sounds (swellEnvelope, 200u, 5), spacing), 4).size(), 5);

    std::vector<std::vector<float>> song;
    const std::string order = "ssnsnnsnsn";   // s: swell, n: snap
    for (size_t i = 0; i < order.size(); ++i)
        song.push_back (sounds (order[i] == 's' ? swellEnvelope : snapEnvelope, 300u + (uint32_t) i, 1)[0]);
    const auto signal = take (song, spacing);
    const auto hits = ears.run (signal);
    ASSERT_EQ (hits.size(), order.size());
    for (size_t i = 0; i < hits.size(); ++i)
    {
        EXPECT_EQ (hits[i].second.pad, order[i] == 's' ? 4 : 2) << i;
        const int onset = (int) (0.3 * rate) + (int) i * spacing;
        EXPECT_NEAR (hits[i].first - VoiceHitDetector::reportDelay, onset, 256) << i;
    }
}

// Hits taught with the Voice ears keep their Voice features through the saved tree, beside
// the Classic ones; a tree without them (or with unreadable ones) loads as Classic examples.
TEST (VoiceHitDetector, TaughtVoiceFeaturesSurviveTheSavedTree)
{
    VoiceEars ears;
    std::vector<std::vector<float>> kicks;
    for (uint32_t i = 0; i < 3; ++i)
        kicks.push_back (testsignals::thump (rate, 0.6f, 40u + i));
    ears.run (take (kicks, (int) (0.5 * rate)), 5);
    std::vector<float> click (2000, 0.0f);
    click[0] = 0.9f;
    ears.classifier.addExample (2, click.data());   // a Classic example between them
    ASSERT_EQ (ears.classifier.countVoicePadExamples (5), 3);

    const auto tree = ears.classifier.createTrainingTree();
    ASSERT_EQ (tree.getNumChildren(), 4);
    EXPECT_TRUE (tree.getChild (0).hasProperty ("v"));
    EXPECT_FALSE (tree.getChild (3).hasProperty ("v"));

    auto mangled = tree.createCopy();
    mangled.getChild (1).setProperty ("v", "12.abc", nullptr);   // unreadable: the example stays Classic
    for (const auto& [loaded, voiced] : { std::pair { tree, 3 }, std::pair { mangled, 2 } })
    {
        BeatboxClassifier other;
        other.prepare (rate);
        ASSERT_TRUE (other.rebuildFromTree (loaded));
        EXPECT_EQ (other.countExamples(), 4);
        EXPECT_EQ (other.countVoicePadExamples (5), voiced);
        if (voiced == 3)
            EXPECT_TRUE (other.createTrainingTree().isEquivalentTo (tree));
    }
}
