#include "core/ScaleTable.h"
#include "tools/KeyDetector.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A phrase in the given key and scale: every scale note once, the tonic, third and fifth held
// longer, as a tune that starts and ends on its tonic does.
KeyDetector phraseIn (int key, int scale)
{
    KeyDetector detector;
    const auto& s = scaleTable[(size_t) scale];
    for (int i = 0; i < s.count; ++i)
    {
        const int degree = s.intervals[i];
        const bool chordTone = degree == 0 || degree == 3 || degree == 4 || degree == 7;
        detector.addNote (60 + key + degree, chordTone ? 1.0 : 0.4);
    }
    detector.addNote (48 + key, 1.5);   // the closing tonic, an octave down
    return detector;
}
} // namespace

TEST (KeyDetector, FindsEveryMajorAndMinorKey)
{
    for (int scale : { 0, 1 })
        for (int key = 0; key < 12; ++key)
        {
            const auto e = phraseIn (key, scale).estimate();
            ASSERT_TRUE (e.valid);
            EXPECT_EQ (e.key, key) << "scale " << scale;
            EXPECT_EQ (e.scale, scale) << "key " << key;
            EXPECT_GT (e.confidence, 0.7f);
            EXPECT_LE (e.confidence, 1.0f);
        }
}

TEST (KeyDetector, KeepsWhatIsFixed)
{
    struct Case
    {
        const char* what;
        int playedKey, playedScale;  // the phrase sung
        int fixedKey, fixedScale;    // what the command line fixed
        int key, scale;              // expected
    };
    const Case cases[] = {
        // A fixed key: only the scale is chosen, Major or Natural Minor.
        { "A minor phrase, key A", 9, 1, 9, KeyDetector::any, 9, 1 },
        { "C major phrase, key C", 0, 0, 0, KeyDetector::any, 0, 0 },
        { "C major phrase, key A: the relative minor", 0, 0, 9, KeyDetector::any, 9, 1 },
        // A fixed scale: only the key is chosen, with the profile of the scale's third.
        { "A minor phrase, scale Major: its tonic stays the key", 9, 1, KeyDetector::any, 0, 9, 0 },
        { "D Dorian phrase, scale Dorian", 2, 3, KeyDetector::any, 3, 2, 3 },
        { "G Mixolydian phrase, scale Mixolydian", 7, 4, KeyDetector::any, 4, 7, 4 },
        { "E Pentatonic Minor phrase", 4, 6, KeyDetector::any, 6, 4, 6 },
        { "F Pentatonic Major phrase", 5, 5, KeyDetector::any, 5, 5, 5 },
        { "both fixed", 0, 0, 3, 7, 3, 7 },
    };
    for (const auto& c : cases)
    {
        const auto e = phraseIn (c.playedKey, c.playedScale).estimate (c.fixedKey, c.fixedScale);
        ASSERT_TRUE (e.valid) << c.what;
        EXPECT_EQ (e.key, c.key) << c.what;
        EXPECT_EQ (e.scale, c.scale) << c.what;
    }
}

TEST (KeyDetector, WeighsNotesByDuration)
{
    // The same notes: long A, C and E make A minor, long C, E and G make C major.
    KeyDetector minor, major;
    for (int note : { 57, 59, 60, 62, 64, 65, 67 })
    {
        minor.addNote (note, note == 57 || note == 60 || note == 64 ? 2.0 : 0.3);
        major.addNote (note, note == 60 || note == 64 || note == 67 ? 2.0 : 0.3);
    }
    EXPECT_EQ (minor.estimate().key, 9);
    EXPECT_EQ (minor.estimate().scale, 1);
    EXPECT_EQ (major.estimate().key, 0);
    EXPECT_EQ (major.estimate().scale, 0);
}

TEST (KeyDetector, HasNoKeyWithoutNotesAndLittleConfidenceInAChromaticRun)
{
    KeyDetector none;
    none.addNote (-1, 1.0);   // not a note
    none.addNote (60, 0.0);   // not heard
    none.addNote (62, -1.0);
    EXPECT_FALSE (none.estimate().valid);

    KeyDetector chromatic;
    for (int note = 60; note < 72; ++note)
        chromatic.addNote (note, 0.5);
    const auto e = chromatic.estimate();
    ASSERT_TRUE (e.valid);
    EXPECT_LT (e.confidence, 0.05f);

    // One note alone: a key whose tonic it is, with middling confidence.
    KeyDetector single;
    single.addNote (64, 1.0);
    const auto s = single.estimate();
    EXPECT_EQ (s.key, 4);
    EXPECT_GT (s.confidence, 0.3f);
    EXPECT_LT (s.confidence, 0.9f);
}

TEST (KeyDetector, DescribesTheKeyAsPrinted)
{
    struct Case
    {
        KeyDetector::Estimate estimate;
        const char* text;
    };
    const Case cases[] = {
        { { true, 9, 1, 0.8249f }, "A Natural Minor (confidence 0.82)" },
        { { true, 1, 0, 1.0f }, "C# Major (confidence 1.00)" },
        { { true, 11, 7, 0.0f }, "B Blues (confidence 0.00)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KeyDetector::describe (c.estimate), c.text);
}
