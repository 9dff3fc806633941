#include "core/tracking/MelodyTracker.h"
#include "core/shared/ScaleTable.h"
#include "tools/convert/KeyDetector.h"
#include "tools/convert/KeyNames.h"

#include <gtest/gtest.h>

#include <string>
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
        { "A minor phrase, scale Major: the major key with its notes", 9, 1, KeyDetector::any, 0, 0, 0 },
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

    EXPECT_FALSE (e.fits);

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
        { { true, true, 9, 1, 0.8249f, 0.97f }, "A Natural Minor (confidence 0.82, 97% of the notes in the scale)" },
        { { true, true, 1, 0, 1.0f, 1.0f }, "Db Major (confidence 1.00, 100% of the notes in the scale)" },
        { { true, true, 11, 7, 0.0f, 0.885f }, "B Blues (confidence 0.00, 88% of the notes in the scale)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KeyDetector::describe (c.estimate), c.text);
}

// Keys are spelt as in their key signature: flats for the keys written with flats, sharps for
// the others, relative keys alike.
TEST (KeyNames, SpellsKeysAsMusiciansWriteThem)
{
    const char* const major[] = { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    const char* const minor[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };
    for (int key = 0; key < 12; ++key)
    {
        EXPECT_EQ (KeyNames::tonic (key, 0), major[key]) << key;
        EXPECT_EQ (KeyNames::tonic (key, 5), major[key]) << "pentatonic major " << key;
        for (int scale : { 1, 2, 6, 7 })
            EXPECT_EQ (KeyNames::tonic (key, scale), minor[key]) << "scale " << scale << ", key " << key;
        // A relative minor is spelt in its major key's signature.
        const auto relative = KeyNames::tonic ((key + 9) % 12, 1);
        const bool majorFlat = std::string (major[key]).find ('b') != std::string::npos;
        const bool minorSharp = relative.find ('#') != std::string::npos;
        EXPECT_FALSE (majorFlat && minorSharp) << major[key] << " Major and " << relative << " minor";
    }

    struct Case
    {
        int key, scale;
        const char* name;
    };
    const Case modes[] = {
        { 3, 0, "Eb Major" },       { 10, 0, "Bb Major" },      { 6, 0, "F# Major" },
        { 0, 1, "C Natural Minor" }, { 5, 1, "F Natural Minor" }, { 3, 1, "D# Natural Minor" },
        { 3, 3, "Eb Dorian" },      { 1, 3, "C# Dorian" },      { 2, 3, "D Dorian" },   // from Db, B and C major
        { 10, 4, "Bb Mixolydian" }, { 8, 4, "Ab Mixolydian" },  { 9, 4, "A Mixolydian" },
        { 10, 2, "Bb Harmonic Minor" }, { 8, 6, "G# Pentatonic Minor" }, { 10, 5, "Bb Pentatonic Major" },
    };
    for (const auto& c : modes)
        EXPECT_EQ (KeyNames::name (c.key, c.scale), c.name);
}

TEST (KeyNames, TakesTheUsualScaleNames)
{
    struct Case
    {
        const char* typed;
        const char* choice;
    };
    const Case cases[] = {
        { "minor", "Natural Minor" },     { "Min", "Natural Minor" },      { "aeolian", "Natural Minor" },
        { "natural-minor", "Natural Minor" }, { "MAJOR", "Major" },       { "ionian", "Major" },
        { "harmonic", "Harmonic Minor" }, { "harmonic_minor", "Harmonic Minor" }, { "dorian", "Dorian" },
        { "mixo", "Mixolydian" },         { "pentatonic", "Pentatonic Major" }, { "major pentatonic", "Pentatonic Major" },
        { "minor pentatonic", "Pentatonic Minor" }, { "pentatonicminor", "Pentatonic Minor" }, { " blues ", "Blues" },
        { "Lydian", "Lydian" },           { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KeyNames::scaleChoice (c.typed), juce::String (c.choice)) << c.typed;
}

namespace
{
// A walk over a scale as a singer might sing it: starts and ends on the tonic, comes back to
// the tonic and fifth, steps of one or two scale notes, some notes short.
std::vector<std::pair<int, double>> walkIn (int key, int scale, unsigned seed)
{
    const auto& s = scaleTable[(size_t) scale];
    std::vector<int> notes;
    for (int octave = 0; octave < 2; ++octave)
        for (int i = 0; i < s.count; ++i)
            notes.push_back (48 + key + 12 * octave + s.intervals[i]);
    int at = s.count;   // the upper tonic
    std::vector<std::pair<int, double>> tune { { notes[(size_t) at], 1.0 } };
    const int steps[] = { -2, -1, -1, 1, 1, 2 };
    for (int i = 0; i < 18; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        at = std::clamp (at + steps[(seed >> 16) % 6], 0, (int) notes.size() - 1);
        if (i % 6 == 5)
            at = s.count;
        tune.emplace_back (notes[(size_t) at], (seed >> 8) % 3 == 0 ? 0.25 : 0.5);
    }
    tune.emplace_back (notes[(size_t) s.count], 1.0);
    return tune;
}
} // namespace

// Whatever the scale a melody was sung in, the key found keeps its notes: each one is already
// a note of the scale found, so Scale mode leaves it where it was sung. Modes that share their
// notes (D Dorian and C Major) quantize alike, so only the notes are checked for them.
TEST (KeyDetector, KeepsTheNotesOfAMelodyInAnyScale)
{
    for (int scale = 0; scale < (int) scaleTable.size(); ++scale)
        for (int key = 0; key < 12; ++key)
            for (unsigned seed : { 1u, 2u, 3u })
            {
                KeyDetector detector;
                const auto tune = walkIn (key, scale, seed + 17u * (unsigned) key);
                for (const auto& [note, seconds] : tune)
                    detector.addNote (note, seconds);
                const auto e = detector.estimate();
                const auto what = KeyNames::name (key, scale) + " tune " + std::to_string (seed) + " -> "
                                  + KeyNames::name (e.key, e.scale);
                ASSERT_TRUE (e.valid) << what;
                EXPECT_TRUE (e.fits) << what;
                TrackerSettings settings;
                settings.key = e.key;
                settings.scale = e.scale;
                for (const auto& [note, seconds] : tune)
                    EXPECT_EQ (quantizeNote ((float) note, settings), note) << what;
            }
}

// A melody with many notes outside every scale of the table is not forced into one: Scale mode
// would move those sung notes to wrong ones. A tracking slip or two does not count as that.
TEST (KeyDetector, SaysWhenNoScaleHoldsTheNotes)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, double>> notes;
        bool fits;
    };
    const Case cases[] = {
        { "C major with chromatic passing notes",
          { { 60, 1 }, { 61, .5 }, { 62, .5 }, { 63, .5 }, { 64, .5 }, { 65, .5 }, { 66, .5 }, { 67, 1 }, { 68, .5 },
            { 69, .5 }, { 70, .5 }, { 71, .5 }, { 72, 1 }, { 70, .5 }, { 68, .5 }, { 66, .5 }, { 64, .5 }, { 60, 1 } },
          false },
        { "a tone row", { { 60, .5 }, { 66, .5 }, { 61, .5 }, { 67, .5 }, { 62, .5 }, { 68, .5 }, { 63, .5 }, { 69, .5 },
                          { 64, .5 }, { 70, .5 }, { 65, .5 }, { 71, .5 } }, false },
        { "G major with one short slip to G#",
          { { 67, 1 }, { 69, .5 }, { 71, .5 }, { 72, .5 }, { 74, 1 }, { 72, .5 }, { 71, .5 }, { 69, .5 }, { 68, .08 },
            { 67, .5 }, { 66, .5 }, { 64, .5 }, { 62, .5 }, { 66, .5 }, { 69, .5 }, { 67, 1 } },
          true },
    };
    for (const auto& c : cases)
    {
        KeyDetector detector;
        for (const auto& [note, seconds] : c.notes)
            detector.addNote (note, seconds);
        const auto e = detector.estimate();
        ASSERT_TRUE (e.valid) << c.what;
        EXPECT_EQ (e.fits, c.fits) << c.what << ": " << KeyDetector::describe (e);
    }
}
