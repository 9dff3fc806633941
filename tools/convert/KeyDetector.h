#pragma once

#include <array>
#include <string>

// Estimates the key and scale of a melody from the notes heard, for Scale mode: the scale is
// chosen for the notes it keeps, its tonic as a listener would hear it.
//
// 1. Which notes. Scale mode moves every note outside the scale to the nearest note inside
//    it, so what matters first is the set of pitch classes. Each candidate of the plug-in's
//    table (12 tonics times 8 scales) is scored by how likely its pitch set makes the notes
//    heard, each note counted once (a note shorter than fullNoteSeconds counts for less: a
//    blip or a scoop is often a tracking slip): a note falls inside the set with probability
//    1 - outsideRate, spread evenly over the set's notes, or outside it with probability
//    outsideRate, spread over the others. A smaller set that holds the notes as well wins (a
//    melody on five notes is pentatonic), and every note a scale leaves out costs it. The
//    harmonic minor, pentatonic and blues scales carry a handicap of about what one or two
//    notes outside cost (scalePrior), so that the common diatonic scales win unless the
//    evidence is clear.
//
// 2. Which tonic. Scales that share a pitch set (C Major, A Natural Minor, D Dorian and G
//    Mixolydian; C Pentatonic Major and A Pentatonic Minor) quantize every note the same way;
//    among them the tonic is found with the Krumhansl-Schmuckler method: the duration-weighted
//    pitch-class histogram is correlated (Pearson) with the Krumhansl-Kessler major profile
//    (a scale with a major third) or minor profile (a minor third) rotated to the tonic.
//    Dorian and Mixolydian win over the Major and Natural Minor reading of the same notes
//    only by a clear margin (rareModeMargin). The tonic's fit also counts a little in 1
//    (tonicWeight times the correlation), so that of two scales that hold the notes about
//    as well, the one with a plausible tonic wins.
//
// 3. Whether it fits. When more than maxOutside of the notes (counted as in 1) fall outside
//    even the best scale, no key explains the melody, and Scale mode would move sung notes to
//    wrong ones: the estimate says it does not fit, and the converter keeps the notes
//    chromatic.
//
// Profiles: C. L. Krumhansl and E. J. Kessler, "Tracing the dynamic changes in perceived
// tonal organization in a spatial representation of musical keys", Psychological Review 89
// (1982) 334-368, as used in C. L. Krumhansl, "Cognitive Foundations of Musical Pitch"
// (Oxford University Press, 1990), ch. 4. They come from listeners' ratings of how well each
// pitch class fits a key, so they describe what a heard (sung) melody stresses rather than
// what a score writes. The constants were set by measurement on rendered melodies in every
// scale of the table and on sung melodies (bench/accuracy/scale-accuracy.py).
class KeyDetector
{
public:
    static constexpr int any = -1;

    static constexpr double fullNoteSeconds = 0.15;   // a note this long or longer counts once
    static constexpr double outsideRate = 0.02;
    static constexpr double maxOutside = 0.08;
    static constexpr double rareModeMargin = 0.10;
    static constexpr double tonicWeight = 2.0;   // the tonic's fit, added to the likelihood

    struct Estimate
    {
        bool valid = false;       // false when no note was added
        bool fits = false;        // few enough notes fall outside the scale (see 3 above)
        int key = 0;              // 0 = C .. 11 = B, the plug-in's "key" choices
        int scale = 0;            // row of the plug-in's scale table
        float confidence = 0.0f;  // the tonic: correlation with its key profile, 0..1
        float inScale = 0.0f;     // share of the notes inside the scale, 0..1 (counted as in 1)
    };

    // A note heard: its MIDI note number and how long it sounded.
    void addNote (int midiNote, double seconds);
    void clear();

    const std::array<double, 12>& histogram() const { return durations; }

    // The best key and scale; `fixedKey` (0..11) or `fixedScale` (a scale table row) keep that
    // part as given.
    Estimate estimate (int fixedKey = any, int fixedScale = any) const;

    // "Eb Major (confidence 0.82, 97% of the notes in the scale)".
    static std::string describe (const Estimate& estimate);

    // Pearson correlation of the duration histogram with a profile (major when `minor` is
    // false) rotated to `tonic`; 0 when either has no variance.
    double correlation (int tonic, bool minor) const;

    // The share of the notes (counted as in 1) inside `scale` on `key`.
    double shareInScale (int key, int scale) const;

    static const std::array<double, 12> majorProfile;
    static const std::array<double, 12> minorProfile;

private:
    std::array<double, 12> durations {};   // seconds per pitch class
    std::array<double, 12> counts {};      // notes per pitch class, short ones counted in part
};
