/*
 * Checks a classifier that matches a drum hit to one of eight pads by its nearest taught examples.
 * Synthetic thumps and hisses are cut to 1024-sample captures, taught with addExample and then put
 * to classify, and the tests read the stored list and its normalisation back through copies. Other
 * tests send the list through its ValueTree form and its feature text, or push it to the limit of
 * its reserved room. That room grows only through reserveRoom, so tests that need more call it
 * between teaching or loading steps. The captures are shared constants and each test builds its
 * own classifiers, so no test depends on another.
 */
#include "TestSignals.h"
#include "analysis/BeatboxClassifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
using Teaching = BeatboxClassifier::Teaching;

// A 1024-sample capture cut from the start of a hit.
std::vector<float> capture (const std::vector<float>& hit)
{
    // The buffer starts as zeros, so a hit shorter than 1024 samples keeps a silent tail. A hit of
    // 300 samples leaves 724 zeros, and a longer one is cut.
    std::vector<float> c (1024, 0.0f);
    std::copy (hit.begin(), hit.begin() + std::min<size_t> (hit.size(), 1024), c.begin());
    return c;
}

// The second kick and hat differ from the first in level and seed, so a match between them shows
// likeness, not identity.
const auto kick = capture (testsignals::thump (44100.0, 0.8f, 1u));
const auto kick2 = capture (testsignals::thump (44100.0, 0.6f, 7u));
const auto hat = capture (testsignals::hiss (44100.0, 0.5f, 2u));
const auto hat2 = capture (testsignals::hiss (44100.0, 0.4f, 9u));
const std::vector<float> zeros (1024, 0.0f);

// Compares bytes, not floats: with == a NaN would never equal itself and -0.0 would pass for 0.0.
bool sameBits (const FeatureVector& a, const FeatureVector& b)
{
    return std::memcmp (a.values.data(), b.values.data(), sizeof (float) * FeatureVector::size) == 0;
}

// The size check must be an ASSERT because the loop indexes b by the size of a. It returns from
// this helper only, so the calling test carries on after a failure.
void expectSameExamples (const std::vector<TrainingExample>& a, const std::vector<TrainingExample>& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].pad, b[i].pad) << i;
        EXPECT_TRUE (sameBits (a[i].features, b[i].features)) << i;
    }
}

// Takes both values as var so that a caller can pass a string pad or an empty f as well as the
// normal types.
juce::ValueTree exampleChild (const juce::var& pad, const juce::var& f, const char* type = "EX")
{
    juce::ValueTree child (type);
    child.setProperty ("pad", pad, nullptr);
    child.setProperty ("f", f, nullptr);
    return child;
}
} // namespace

TEST (BeatboxClassifier, OneExampleDecidesEveryHitAndSetsThePrior)
{
    BeatboxClassifier c;
    EXPECT_EQ (c.classify (kick.data()), -1) << "no examples, no pad";

    ASSERT_EQ (c.addExample (4, kick.data()), Teaching::stored);
    // With one example there is nothing to compare against and no distance limit, so even silence
    // is given pad 4.
    for (const auto* input : { &kick, &hat, &zeros })
        EXPECT_EQ (c.classify (input->data()), 4);

    const auto [mean, spread] = c.copyNormalisation();
    const auto only = c.copyExamples().at (0).features;
    for (int i = 0; i < FeatureVector::size; ++i)
    {
        EXPECT_FLOAT_EQ (mean[i], only[i]) << i;
        // One example has no deviation, yet its spread must not be 0 because features are divided
        // by it. EXPECT_FLOAT_EQ allows 4 steps of float precision and 1e-6 is about 8 steps above
        // 1, so a plain 1.0 would fail here.
        EXPECT_FLOAT_EQ (spread[i], 1.0f + 1.0e-6f) << i;
    }

    // Pads outside 0..7 are not stored.
    EXPECT_EQ (c.addExample (8, hat.data()), Teaching::refused);
    EXPECT_EQ (c.addExample (-1, hat.data()), Teaching::refused);
    EXPECT_EQ (c.countExamples(), 1);
}

TEST (BeatboxClassifier, NearestExamplesWinAndTiesGoToTheLowerPad)
{
    // The higher pad is taught first, so the answers cannot come from teaching order matching pad
    // order.
    BeatboxClassifier c;
    c.addExample (6, hat.data());
    c.addExample (1, kick.data());
    EXPECT_EQ (c.classify (kick2.data()), 1);
    EXPECT_EQ (c.classify (hat2.data()), 6);

    // The same sound taught to pads 6 and 1: equal votes, the lower pad wins.
    BeatboxClassifier tie;
    // Both examples have the same features, so every input is equally far from both, even the hat.
    // Pad 6 is taught first, so a rule that favoured the earliest example would fail.
    tie.addExample (6, kick.data());
    tie.addExample (1, kick.data());
    EXPECT_EQ (tie.classify (kick2.data()), 1);
    EXPECT_EQ (tie.classify (hat.data()), 1);

    // Only the three nearest vote: seven far examples of pad 2 do not outvote three near ones.
    BeatboxClassifier many;
    // Each temporary capture lives until its statement ends, which is long enough for the
    // addExample call that reads its pointer.
    for (uint32_t seed = 20; seed < 27; ++seed)
        many.addExample (2, capture (testsignals::hiss (44100.0, 0.5f, seed)).data());
    for (uint32_t seed = 30; seed < 33; ++seed)
        many.addExample (5, capture (testsignals::thump (44100.0, 0.7f, seed)).data());
    EXPECT_EQ (many.countPadExamples (2), 7);
    EXPECT_EQ (many.countPadExamples (5), 3);
    EXPECT_EQ (many.classify (kick.data()), 5);
    // The reverse case: a classifier that always answered with the pad taught last would pass the
    // line above but fail here.
    EXPECT_EQ (many.classify (hat.data()), 2);
}

TEST (BeatboxClassifier, ClearingAPadKeepsTheOthersInOrder)
{
    BeatboxClassifier c;
    // Pad 0 sits at positions 0 and 2, so clearing it has to close gaps at the front and in the
    // middle and leave 3, 5.
    c.addExample (0, kick.data());
    c.addExample (3, hat.data());
    c.addExample (0, kick2.data());
    c.addExample (5, hat2.data());
    c.clearPadExamples (0);
    EXPECT_EQ (c.countPadExamples (0), 0);
    const auto left = c.copyExamples();
    ASSERT_EQ (left.size(), 2u);
    EXPECT_EQ (left[0].pad, 3);
    EXPECT_EQ (left[1].pad, 5);

    c.clearPadExamples (3);
    c.clearPadExamples (5);
    EXPECT_EQ (c.classify (kick.data()), -1);
    for (int pad = 0; pad < 8; ++pad)
        EXPECT_EQ (c.countPadExamples (pad), 0);
    // An emptied set goes back to exactly mean 0 and spread 1. This differs from the 1 + 1e-6 that
    // a single example gives.
    const auto [mean, spread] = c.copyNormalisation();
    EXPECT_EQ (mean[0], 0.0f);
    EXPECT_EQ (spread[0], 1.0f);
}

TEST (BeatboxClassifier, SilentCaptureHasFlatFeatures)
{
    BeatboxClassifier c;
    const auto f = c.computeFeatures (zeros.data());
    for (int i = 0; i < 13; ++i)
        EXPECT_NEAR (f[i], 0.0f, 1e-3f) << "cepstrum of a constant log spectrum " << i;
    // Silence has no energy to divide by, and a 0/0 here would give NaN, which fails EXPECT_EQ
    // against 0. These five must be exactly zero, while the cepstrum above may carry rounding
    // error.
    for (int i = 13; i < 18; ++i)
        EXPECT_EQ (f[i], 0.0f) << i;

    // A low thump and a bright hiss land where they should.
    const auto low = c.computeFeatures (kick.data());
    const auto high = c.computeFeatures (hat.data());
    // The three band shares add up to 1, as checked below, so a share above 0.5 outweighs the
    // other two together.
    EXPECT_GT (low[15], 0.5f) << "most of a thump lies below 200 Hz";
    EXPECT_GT (high[17], 0.5f) << "most of a hiss lies above 2 kHz";
    EXPECT_GT (high[14], low[14]) << "noise crosses zero more often";
    EXPECT_NEAR (low[15] + low[16] + low[17], 1.0f, 1e-4f);
}

TEST (BeatboxClassifier, TrainingTreeRoundTripsBitForBit)
{
    BeatboxClassifier c;
    c.addExample (3, hat.data());
    c.addExample (0, kick.data());
    c.addExample (7, zeros.data());
    const auto tree = c.createTrainingTree();
    ASSERT_EQ (tree.getType().toString(), "BEATBOX_TRAINING");
    ASSERT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "EX");
    // Property order is pinned as well as content, with pad before f.
    EXPECT_EQ (tree.getChild (0).getPropertyName (0).toString(), "pad");
    EXPECT_EQ (tree.getChild (0).getPropertyName (1).toString(), "f");
    EXPECT_TRUE (tree.getChild (0)["pad"].isInt());
    // JUCE writes the byte count and a dot before the encoded data. 18 floats of 4 bytes make 72.
    EXPECT_TRUE (tree.getChild (0)["f"].toString().startsWith ("72."));

    BeatboxClassifier loaded;
    ASSERT_TRUE (loaded.rebuildFromTree (tree));
    expectSameExamples (loaded.copyExamples(), c.copyExamples());

    // Through the XML text of a saved state: pads come back as strings.
    const auto xml = tree.createXml()->toString();
    const auto parsed = juce::ValueTree::fromXml (xml);
    EXPECT_TRUE (parsed.getChild (0)["pad"].isString());
    BeatboxClassifier fromXml;
    ASSERT_TRUE (fromXml.rebuildFromTree (parsed));
    expectSameExamples (fromXml.copyExamples(), c.copyExamples());
    // Loading alone is enough to classify again; no second step has to rebuild the normalisation.
    EXPECT_EQ (fromXml.classify (kick2.data()), 0);
}

TEST (BeatboxClassifier, MalformedChildrenAreSkippedOneByOne)
{
    BeatboxClassifier source;
    source.addExample (2, hat.data());
    // A valid feature text, reused below so that a child with a bad pad or type has only that one
    // defect.
    const auto good = source.createTrainingTree().getChild (0)["f"].toString();

    // 68 and 76 bytes are one float short of and one float beyond the required 72, so the length
    // has to match exactly.
    uint8_t bytes[76] = {};
    const auto short68 = juce::MemoryBlock (bytes, 68).toBase64Encoding();
    const auto long76 = juce::MemoryBlock (bytes, 76).toBase64Encoding();

    juce::ValueTree tree ("BEATBOX_TRAINING");
    tree.appendChild (exampleChild (1, good), nullptr);
    tree.appendChild (exampleChild (4, short68), nullptr);
    tree.appendChild (exampleChild (4, long76), nullptr);
    tree.appendChild (exampleChild (8, good), nullptr);
    tree.appendChild (exampleChild (-1, good), nullptr);
    tree.appendChild (exampleChild (3, good, "OTHER"), nullptr);
    tree.appendChild (exampleChild (4, "no dot here"), nullptr);
    tree.appendChild (exampleChild (4, "-1.AAAA"), nullptr);
    tree.appendChild (exampleChild (4, juce::var()), nullptr);
    // A pad held as a string is valid, since that is how it arrives from XML.
    tree.appendChild (exampleChild ("6", good), nullptr);
    juce::ValueTree noPad ("EX");
    noPad.setProperty ("f", good, nullptr);
    tree.appendChild (noPad, nullptr);

    BeatboxClassifier c;
    c.addExample (5, kick.data());   // replaced by the load
    ASSERT_TRUE (c.rebuildFromTree (tree));
    const auto loaded = c.copyExamples();
    // Three of the eleven children are valid: the first, the one with the string pad and the one
    // without a pad. They keep their tree order although bad ones lie between them.
    ASSERT_EQ (loaded.size(), 3u);
    EXPECT_EQ (loaded[0].pad, 1);
    EXPECT_EQ (loaded[1].pad, 6);
    EXPECT_EQ (loaded[2].pad, 0) << "a missing pad reads as 0";
    EXPECT_TRUE (sameBits (loaded[0].features, source.copyExamples()[0].features));

    // An invalid tree empties the set.
    ASSERT_TRUE (c.rebuildFromTree (juce::ValueTree()));
    EXPECT_EQ (c.countExamples(), 0);
}

TEST (BeatboxClassifier, FeatureTextDecodesLikeJuce)
{
    // The fixed seed makes every run try the same texts, so a failure can be repeated.
    juce::Random random (5);
    for (int trial = 0; trial < 200; ++trial)
    {
        uint8_t bytes[72];
        for (auto& b : bytes)
            b = (uint8_t) random.nextInt (256);
        auto text = juce::MemoryBlock (bytes, sizeof (bytes)).toBase64Encoding();
        // Even trials stay intact. Of the odd ones, trials 1, 5, 9 overwrite a character and
        // trials 3, 7, 11 insert one, which makes the text longer.
        if (trial % 2 == 1)
        {
            // Damage the text: JUCE still decodes it to 72 bytes, and so must we.
            const int at = 3 + random.nextInt (text.length() - 3);
            const juce::juce_wchar junk[] = { '!', '~', ' ', 0x00e9, '.', '-', 'z' };
            text = text.substring (0, at) + juce::String::charToString (junk[random.nextInt (7)]) + text.substring (at + (trial % 4 == 1 ? 1 : 0));
        }

        juce::MemoryBlock reference;
        // Confirms first that JUCE accepts the damaged text; without that there would be no
        // reference to compare with.
        ASSERT_TRUE (reference.fromBase64Encoding (text));
        ASSERT_EQ (reference.getSize(), 72u);
        FeatureVector decoded;
        ASSERT_TRUE (BeatboxClassifier::decodeFeatures (text, decoded)) << text;
        EXPECT_EQ (0, std::memcmp (decoded.values.data(), reference.getData(), 72)) << text;
    }

    FeatureVector f;
    // "72" and "abc" have no dot, "71.AAAA" has the wrong count, and in " 7 2.AAAA" the number
    // ends at the space, giving 7.
    for (const char* bad : { "", "72", "71.AAAA", " 7 2.AAAA", "abc" })
        EXPECT_FALSE (BeatboxClassifier::decodeFeatures (bad, f)) << bad;
    // No data follows the dot, yet this is accepted: the count decides, not the number of
    // characters.
    EXPECT_TRUE (BeatboxClassifier::decodeFeatures (" 72.", f)) << "JUCE reads the count after white space";
}

TEST (BeatboxClassifier, TeachingFillsTheReservedRoomAndTheMessageSideGrowsIt)
{
    BeatboxClassifier c;
    c.prepare (48000.0);
    // Even i teaches a kick and odd i a hat, with the pads taken in turn.
    auto teach = [&] (int i) { return c.addExample (i % 8, (i % 2 ? hat : kick).data()); };

    // Without the message side, the reserved room fills up and a hit beyond it is refused.
    const int room = c.getRoom();
    ASSERT_GE (room, 2 * BeatboxClassifier::minimumFreeRoom);
    for (int i = 0; i < room; ++i)
        ASSERT_EQ (teach (i), Teaching::stored) << i;
    EXPECT_EQ (teach (room), Teaching::refused);
    EXPECT_EQ (c.countExamples(), room);

    // With the message side checking now and then, as the processor's timer does, every hit
    // is stored: the room stays ahead of the teacher (and grows more than once on the way).
    constexpr int total = 3500;
    // The first pass calls reserveRoom at once, because the list is full here and the next hit
    // would be refused.
    for (int i = room; i < total; ++i)
    {
        if ((i - room) % 100 == 0)
            c.reserveRoom();
        ASSERT_EQ (teach (i), Teaching::stored) << i;
        // A check leaves at least minimumFreeRoom free, and up to 100 hits follow before the next
        // one, so the free room can fall by 100 at most.
        ASSERT_GE (c.getRoom() - c.countExamples(), BeatboxClassifier::minimumFreeRoom - 100) << i;
    }
    EXPECT_GE (c.classify (kick.data()), 0);
    EXPECT_EQ (c.countExamples(), total);
    int perPad = 0;
    for (int pad = 0; pad < 8; ++pad)
        perPad += c.countPadExamples (pad);
    EXPECT_EQ (perPad, total);
    c.reserveRoom();
    const int grown = c.getRoom();
    c.reserveRoom();
    EXPECT_EQ (c.getRoom(), grown) << "enough room: nothing more is reserved";
}

TEST (BeatboxClassifier, LargeSetsLoadWholeAndClassifyByTheirNearestExamples)
{
    // 5000 examples: the first 1200 thumps for pads 0..3, then hisses for pads 4..7 mixed
    // with more thumps. A set cut short anywhere would lose every hiss. The features of 48
    // sounds of each kind, each varied a little, stand for thousands of taught hits.
    constexpr int total = 5000;
    BeatboxClassifier features;
    std::vector<FeatureVector> thumps, hisses;
    for (uint32_t seed = 1000; seed < 1048; ++seed)
    {
        const float level = 0.3f + 0.1f * (float) (seed % 6);
        thumps.push_back (features.computeFeatures (capture (testsignals::thump (44100.0, level, seed)).data()));
        hisses.push_back (features.computeFeatures (capture (testsignals::hiss (44100.0, level * 0.8f, seed)).data()));
    }
    juce::Random random (5);
    juce::ValueTree tree ("BEATBOX_TRAINING");
    for (int i = 0; i < total; ++i)
    {
        // From 1200 on, every third example is a thump. Example 1200 is a thump for pad 0 and 1201
        // a hiss for pad 5.
        const bool thump = i < 1200 || i % 3 == 0;
        const int pad = thump ? i % 4 : 4 + i % 4;
        // 48 is a multiple of 4, so a given sound always lands on the same pad and its copies
        // never vote against each other.
        auto f = (thump ? thumps : hisses)[(size_t) i % thumps.size()];
        // Scales each feature by a factor between 0.99 and 1.01, so repeats of one sound are not
        // identical.
        for (int k = 0; k < FeatureVector::size; ++k)
            f[k] *= 1.0f + 0.02f * (random.nextFloat() - 0.5f);
        juce::ValueTree child ("EX");
        child.setProperty ("pad", pad, nullptr);
        child.setProperty ("f", BeatboxClassifier::encodeFeatures (f), nullptr);
        tree.appendChild (child, nullptr);
    }
    // Malformed children do not count against the room.
    for (int i = 0; i < 3000; ++i)
        tree.appendChild (exampleChild (9, "72.AAAA"), nullptr);

    // This example shows that the failed load changes nothing. The later load replaces it, so the
    // count becomes 5000 and not 5001.
    BeatboxClassifier c;
    c.addExample (1, kick.data());
    EXPECT_FALSE (c.rebuildFromTree (tree)) << "more valid examples than the reserved room";
    EXPECT_EQ (c.countExamples(), 1) << "a set that does not fit leaves the list as it was";

    c.reserveRoom();   // makes the room the set asked for
    ASSERT_GE (c.getRoom(), total);
    ASSERT_TRUE (c.rebuildFromTree (tree));
    ASSERT_EQ (c.countExamples(), total);
    // The cleaned tree has lost the 3000 children with pad 9, so it can equal the tree made from
    // the stored list.
    EXPECT_TRUE (c.createTrainingTree().isEquivalentTo (BeatboxClassifier::cleanedTrainingTree (tree)));

    // Every decision is the one the nearest three of all 5000 examples make.
    const auto examples = c.copyExamples();
    const auto [mean, spread] = c.copyNormalisation();
    // Works out the answer by measuring every example and sorting, as a reference for whatever
    // search classify uses.
    auto expected = [&] (const std::vector<float>& sound)
    {
        const auto h = features.computeFeatures (sound.data());
        std::vector<std::pair<float, int>> distances;
        for (const auto& e : examples)
        {
            float d2 = 0.0f;
            for (int i = 0; i < FeatureVector::size; ++i)
            {
                // In exact arithmetic the mean cancels out, but in floats (h - e) / spread can
                // round differently.
                const float d = (h[i] - mean[i]) / spread[i] - (e.features[i] - mean[i]) / spread[i];
                d2 += d * d;
            }
            distances.emplace_back (d2, e.pad);
        }
        std::sort (distances.begin(), distances.end());
        std::array<float, 8> votes {};
        // Nearer examples weigh more. Squared distances 0, 1 and 3 give votes of 1, 0.5 and 0.25,
        // so one exact match beats two others that share a pad.
        for (size_t i = 0; i < 3; ++i)
            votes[(size_t) distances[i].second] += 1.0f / (distances[i].first + 1.0f);
        // max_element returns the first maximum, which gives a tie to the lower pad.
        return (int) (std::max_element (votes.begin(), votes.end()) - votes.begin());
    };
    for (uint32_t seed = 90000; seed < 90024; ++seed)
    {
        const bool thump = seed % 2 == 0;
        const auto sound = capture (thump ? testsignals::thump (44100.0, 0.5f, seed) : testsignals::hiss (44100.0, 0.4f, seed));
        const int pad = c.classify (sound.data());
        EXPECT_EQ (pad, expected (sound)) << seed;
        // Checks the kind of sound independently of the reference: thumps belong to pads 0 to 3,
        // hisses to 4 to 7.
        EXPECT_EQ (pad >= 4, ! thump) << seed;
    }
}

TEST (BeatboxClassifier, AudioThreadOperationsStepAsideWhileTheListIsHeld)
{
    BeatboxClassifier c;
    c.addExample (1, kick.data());
    {
        // The hold lasts until the closing brace. It shuts out calls from the same thread too, so
        // the test needs no second thread.
        auto hold = c.holdExamples();
        EXPECT_EQ (c.classify (kick.data()), BeatboxClassifier::busyPad);
        EXPECT_EQ (c.addExample (2, hat.data()), Teaching::busy);
        // The same empty tree loads with true when the list is free, so false here means only that
        // the list was held.
        EXPECT_FALSE (c.rebuildFromTree (juce::ValueTree()));
    }
    EXPECT_EQ (c.countExamples(), 1) << "nothing changed while held";
    EXPECT_EQ (c.classify (kick.data()), 1);
}
