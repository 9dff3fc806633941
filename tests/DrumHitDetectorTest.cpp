/*
 * Feeds synthetic signals to the drum hit detector sample by sample and checks when captures
 * start, when they complete and what they report. An onset starts a capture, and a hit is reported
 * when the capture completes, with a pad chosen by the classifier or, while teachPad is set, with
 * the example stored under that pad. Two cases keep a heard hit from being reported: a held
 * example list defers it until takeDeferredHit(), and a full list drops it.
 */
#include "TestSignals.h"
#include "analysis/DrumHitDetector.h"

#include <gtest/gtest.h>

namespace
{
// hits and results run in parallel, one entry each per reported hit. onsets can be longer, because
// a capture may start and its hit be deferred or dropped.
struct DetectorRun
{
    std::vector<int> onsets;   // samples on which a capture started
    std::vector<int> hits;     // samples on which a capture completed
    std::vector<HitResult> results;
};

DetectorRun feed (DrumHitDetector& d, const std::vector<float>& signal)
{
    DetectorRun run;
    for (int i = 0; i < (int) signal.size(); ++i)
    {
        const bool wasCapturing = d.isCapturing();
        const auto r = d.processSample (signal[(size_t) i]);
        if (! wasCapturing && d.isCapturing())
            run.onsets.push_back (i);
        // Pad -1, velocity 100 and not taught together mean that this sample completed no hit. An
        // untaught hit also has pad -1, so only its velocity tells it apart.
        if (r.pad != -1 || r.velocity != 100 || r.taught)
        {
            run.hits.push_back (i);
            run.results.push_back (r);
        }
    }
    return run;
}

std::vector<float> kickCapture()
{
    auto k = testsignals::thump (44100.0);
    // addExample() gets a bare pointer with no length, so the buffer must cover a whole capture:
    // the onset sample and the 1023 after it.
    k.resize (1024);
    return k;
}
} // namespace

TEST (DrumHitDetector, AnalysesFromThe512thSampleEvery128)
{
    DrumHitDetector d;
    d.prepare (44100.0);
    std::vector<int> analysedAt;
    for (int i = 1; i <= 900; ++i)
    {
        const auto before = d.getNumAnalyses();
        d.processSample (0.0f);
        if (d.getNumAnalyses() != before)
            analysedAt.push_back (i);
    }
    EXPECT_EQ (analysedAt, (std::vector<int> { 512, 640, 768, 896 }));
    EXPECT_FLOAT_EQ (d.getLastThreshold(), 0.02f) << "empty histories leave the floor";
}

TEST (DrumHitDetector, AClickIsOneHit1023SamplesAfterItsOnset)
{
    DrumHitDetector d;
    d.prepare (44100.0);
    d.classifier.addExample (2, kickCapture().data());
    auto signal = testsignals::placeHits (44100, { { 10000, { 0.9f } } });
    const auto run = feed (d, signal);
    ASSERT_EQ (run.onsets.size(), 1u);
    ASSERT_EQ (run.hits.size(), 1u);
    EXPECT_EQ (run.hits[0] - run.onsets[0], 1023);
    EXPECT_GT (run.onsets[0], 10000);
    // Analyses end on indices 511 + 128n, so the first three to see the click end at 10111, 10239
    // and 10367. The bound of 10384 admits those and not the next, at 10495.
    EXPECT_LT (run.onsets[0], 10000 + 3 * 128 + 1);
    EXPECT_EQ (run.results[0].pad, 2);
    EXPECT_FALSE (run.results[0].taught);
    EXPECT_GE (run.results[0].velocity, 60);
    EXPECT_LE (run.results[0].velocity, 127);
}

TEST (DrumHitDetector, TheHoldSwallowsASecondClickWithin20ms)
{
    DrumHitDetector d;
    d.prepare (44100.0);
    d.classifier.addExample (0, kickCapture().data());
    // 882 samples, which is shorter than a capture: the second click arrives before the first hit
    // has been reported.
    const int gap = (int) (0.020 * 44100.0);
    auto run = feed (d, testsignals::placeHits (44100, { { 10000, { 0.9f } }, { 10000 + gap, { 0.9f } } }));
    EXPECT_EQ (run.hits.size(), 1u);

    // Two kicks 150 ms apart are two hits.
    DrumHitDetector apart;
    apart.prepare (44100.0);
    apart.classifier.addExample (0, kickCapture().data());
    // 6615 samples are 150 ms at 44.1 kHz.
    run = feed (apart, testsignals::placeHits (44100, { { 8000, testsignals::thump (44100.0) },
                                                        { 8000 + 6615, testsignals::thump (44100.0) } }));
    EXPECT_EQ (run.hits.size(), 2u);
    EXPECT_EQ (apart.getHoldFrames(), 0);
}

TEST (DrumHitDetector, SilenceAndSteadyTonesNeverStartACapture)
{
    for (const auto& signal : { std::vector<float> (88200, 0.0f), testsignals::sine (220.0, 44100.0, 88200, 0.5f),
                                testsignals::noise (88200, 0.002f) })
    {
        DrumHitDetector d;
        d.prepare (44100.0);
        // The start of a tone may count as a hit; once it is steady nothing may.
        const auto run = feed (d, signal);
        // 11025 samples are the first quarter second. A run without onsets passes too.
        for (int onset : run.onsets)
            EXPECT_LT (onset, 11025);
    }
}

TEST (DrumHitDetector, TeachingStoresExamplesAndAnEmptySetGivesNoPad)
{
    const auto kicks = testsignals::placeHits (44100, { { 5000, testsignals::thump (44100.0) },
                                                        { 20000, testsignals::thump (44100.0, 0.5f, 3u) } });
    DrumHitDetector d;
    d.prepare (44100.0);
    auto run = feed (d, kicks);
    ASSERT_EQ (run.hits.size(), 2u);
    for (const auto& r : run.results)
    {
        EXPECT_EQ (r.pad, -1);
        EXPECT_FALSE (r.taught);
        EXPECT_GE (r.velocity, 60);
    }

    // The detector keeps running from the first pass, and only teachPad changes. The same two hits
    // now carry the taught pad instead of -1, and each adds one example.
    d.teachPad = 3;
    run = feed (d, kicks);
    ASSERT_EQ (run.hits.size(), 2u);
    for (const auto& r : run.results)
    {
        EXPECT_EQ (r.pad, 3);
        EXPECT_TRUE (r.taught);
    }
    EXPECT_EQ (d.classifier.countPadExamples (3), 2);
}

TEST (DrumHitDetector, SensitivityIsClampedAndOrdersThresholds)
{
    auto signal = testsignals::placeHits (88200, { { 5000, testsignals::thump (44100.0, 0.8f) },
                                                   { 30000, testsignals::hiss (44100.0, 0.05f) },
                                                   { 60000, testsignals::thump (44100.0, 0.1f) } });
    // Each call uses a fresh detector, so no history carries over between sensitivities. Comparing
    // onset lists makes clamped values match to the sample, not just in number of hits. No
    // teaching is needed, as onsets come before classification.
    auto hitsAt = [&] (float sensitivity)
    {
        DrumHitDetector d;
        d.prepare (44100.0);
        d.sensitivity = sensitivity;
        return feed (d, signal).onsets;
    };
    EXPECT_EQ (hitsAt (-5.0f), hitsAt (0.0f));
    EXPECT_EQ (hitsAt (7.0f), hitsAt (1.0f));
    EXPECT_LE (hitsAt (0.0f).size(), hitsAt (1.0f).size());
}

TEST (DrumHitDetector, AHitThatFindsTheListBusyWaitsForIt)
{
    DrumHitDetector d;
    d.prepare (44100.0);
    d.classifier.addExample (6, kickCapture().data());
    const auto signal = testsignals::placeHits (30000, { { 5000, testsignals::thump (44100.0) } });
    DetectorRun run;
    {
        // The list stays held until this scope ends. Asking for the deferred hit meanwhile returns
        // false but must not lose it, since it is taken successfully below.
        auto hold = d.classifier.holdExamples();
        run = feed (d, signal);
        HitResult r;
        EXPECT_FALSE (d.takeDeferredHit (r)) << "still busy";
    }
    EXPECT_TRUE (run.hits.empty()) << "nothing reported while the list was held";
    EXPECT_EQ (d.getNumDeferredHits(), 1);

    HitResult r;
    ASSERT_TRUE (d.takeDeferredHit (r));
    EXPECT_EQ (r.pad, 6);
    EXPECT_GE (r.velocity, 60);
    EXPECT_EQ (d.getNumDeferredHits(), 0);
    EXPECT_FALSE (d.takeDeferredHit (r));

    // A taught hit waits the same way and is stored afterwards.
    d.teachPad = 1;
    {
        auto hold = d.classifier.holdExamples();
        feed (d, signal);
    }
    ASSERT_TRUE (d.takeDeferredHit (r));
    EXPECT_TRUE (r.taught);
    EXPECT_EQ (r.pad, 1);
    EXPECT_EQ (d.classifier.countPadExamples (1), 1);
}

TEST (DrumHitDetector, AHitToTeachThatFindsNoRoomIsNotATaughtHit)
{
    DrumHitDetector d;
    d.prepare (44100.0);
    const auto kick = kickCapture();
    // Read while the list is empty, so it is also the number of examples that fit. The final count
    // of room + 1 shows that reserveRoom() raised the limit.
    const int room = d.classifier.getRoom();
    for (int i = 0; i < room; ++i)
        ASSERT_EQ (d.classifier.addExample (i % 8, kick.data()), BeatboxClassifier::Teaching::stored);

    const auto signal = testsignals::placeHits (30000, { { 5000, testsignals::thump (44100.0) } });
    d.teachPad = 3;
    const auto full = feed (d, signal);
    EXPECT_EQ (full.onsets.size(), 1u) << "the hit was heard";
    EXPECT_TRUE (full.hits.empty()) << "but not reported: it could not be stored";
    // A full list is not treated like a busy one: the hit is not kept for later, so the signal has
    // to be fed again below.
    EXPECT_EQ (d.getNumDeferredHits(), 0);
    EXPECT_EQ (d.classifier.countExamples(), room);

    // Once the message side has made room, the same hit is taught.
    d.classifier.reserveRoom();
    const auto roomy = feed (d, signal);
    ASSERT_EQ (roomy.results.size(), 1u);
    EXPECT_TRUE (roomy.results[0].taught);
    EXPECT_EQ (roomy.results[0].pad, 3);
    EXPECT_EQ (d.classifier.countExamples(), room + 1);
}
