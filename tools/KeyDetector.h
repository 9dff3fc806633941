#pragma once

#include <array>
#include <string>

// Estimates the key and scale of a melody from the notes heard, with the Krumhansl-Schmuckler
// method: the duration-weighted pitch-class histogram of the notes is correlated (Pearson)
// with the major and minor key profiles of Krumhansl and Kessler, rotated to each of the
// twelve tonics, and the best match wins.
//
// Profiles: C. L. Krumhansl and E. J. Kessler, "Tracing the dynamic changes in perceived
// tonal organization in a spatial representation of musical keys", Psychological Review 89
// (1982) 334-368, as used in C. L. Krumhansl, "Cognitive Foundations of Musical Pitch"
// (Oxford University Press, 1990), ch. 4. They come from listeners' ratings of how well each
// pitch class fits a key, so they describe what a heard (sung) melody stresses rather than
// what a score writes; Temperley's corpus profiles ("Music and Probability", MIT Press,
// 2007) fit notated classical music better but were counted on scores, and score the
// dominant and leading note in a way a short sung phrase rarely shows. The Krumhansl-Kessler
// pair is also the one whose behaviour on short melodies is best documented.
//
// What it can choose: with the scale free, Major or Natural Minor (the two modes the
// profiles describe). With the scale fixed, any scale of the plug-in's table: a scale with a
// major third above its tonic is matched with the major profile, one with a minor third with
// the minor profile. With the key fixed, only the scale is chosen (Major or Natural Minor).
//
// Confidence: the Pearson correlation between the histogram and the winning rotated profile,
// clamped to 0..1. 1 means the notes are weighted exactly as the profile expects; around 0.6
// the melody fits the key only loosely; a melody that uses all twelve pitch classes evenly
// scores near 0. The relative key (C Major and A Natural Minor) always scores close to the
// winner, because the two share their notes.
class KeyDetector
{
public:
    static constexpr int any = -1;

    struct Estimate
    {
        bool valid = false;       // false when no note was added
        int key = 0;              // 0 = C .. 11 = B, the plug-in's "key" choices
        int scale = 0;            // row of the plug-in's scale table
        float confidence = 0.0f;  // 0..1, see above
    };

    // A note heard: its MIDI note number and how long it sounded.
    void addNote (int midiNote, double seconds);
    void clear();

    const std::array<double, 12>& histogram() const { return weights; }

    // The best key and scale; `fixedKey` (0..11) or `fixedScale` (a scale table row) keep that
    // part as given.
    Estimate estimate (int fixedKey = any, int fixedScale = any) const;

    // "A Natural Minor (confidence 0.82)".
    static std::string describe (const Estimate& estimate);

    // Pearson correlation of the histogram with a profile (major when `minor` is false)
    // rotated to `tonic`; 0 when either has no variance.
    double correlation (int tonic, bool minor) const;

    static const std::array<double, 12> majorProfile;
    static const std::array<double, 12> minorProfile;

private:
    std::array<double, 12> weights {};
};
