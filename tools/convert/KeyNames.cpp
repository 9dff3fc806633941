#include "tools/convert/KeyNames.h"

#include "core/shared/ScaleTable.h"

#include <algorithm>

namespace
{
// Semitones from each scale's tonic up to the major key with the same key signature (the
// relative major of a minor scale, the major scale a mode is taken from). In the order of
// the scale table: Major, Natural Minor, Harmonic Minor, Dorian, Mixolydian, Pentatonic
// Major, Pentatonic Minor, Blues. The harmonic minor is written with its natural minor's
// signature, the pentatonic and blues scales with their major or minor key's.
constexpr int toSignature[] = { 0, 3, 3, 10, 5, 0, 3, 3 };
static_assert (std::size (toSignature) == scaleTable.size());

// The major keys written with flats: F, Bb, Eb, Ab and Db (Db with five flats rather than C#
// with seven). The others are written with sharps, F# too: F# major and Gb major both have
// six accidentals, and F# is the name in common use. Each scale takes its signature's side,
// so relative keys match: Eb Major and C Natural Minor, F# Major and D# Natural Minor (not
// Eb minor, which would pair with Gb major), Bb Natural Minor (five flats, not A# with seven),
// G# Natural Minor (five sharps, not Ab with seven), Eb Dorian (from Db major).
bool writtenWithFlats (int majorKey)
{
    return majorKey == 5 || majorKey == 10 || majorKey == 3 || majorKey == 8 || majorKey == 1;
}

juce::String squashed (const juce::String& text)
{
    return text.toLowerCase().removeCharacters (" -_");
}
} // namespace

std::string KeyNames::tonic (int key, int scale)
{
    key = ((key % 12) + 12) % 12;
    scale = std::clamp (scale, 0, (int) scaleTable.size() - 1);
    const int signature = (key + toSignature[scale]) % 12;
    return writtenWithFlats (signature) ? flatKeyNames[key] : keyNames[key];
}

std::string KeyNames::name (int key, int scale)
{
    scale = std::clamp (scale, 0, (int) scaleTable.size() - 1);
    return tonic (key, scale) + " " + scaleTable[(size_t) scale].name;
}

juce::String KeyNames::scaleChoice (const juce::String& text)
{
    struct Alias
    {
        const char* name;
        int row;
    };
    static const Alias aliases[] = {
        { "major", 0 },           { "maj", 0 },        { "ionian", 0 },
        { "minor", 1 },           { "min", 1 },        { "naturalminor", 1 }, { "aeolian", 1 },
        { "harmonicminor", 2 },   { "harmonic", 2 },
        { "dorian", 3 },
        { "mixolydian", 4 },      { "mixo", 4 },
        { "pentatonicmajor", 5 }, { "majorpentatonic", 5 }, { "pentatonic", 5 },
        { "pentatonicminor", 6 }, { "minorpentatonic", 6 },
        { "blues", 7 },
    };
    const auto key = squashed (text.trim());
    for (const auto& alias : aliases)
        if (key == alias.name)
            return scaleTable[(size_t) alias.row].name;
    return text;
}
