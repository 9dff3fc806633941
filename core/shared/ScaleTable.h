#pragma once

#include <array>
#include <cstdint>

struct ScaleDefinition
{
    const char* name;
    int32_t intervals[12];  // semitones above the key; slots past count are unused
    int32_t count;
};

// In the order of the "scale" parameter's choices.
inline constexpr std::array<ScaleDefinition, 8> scaleTable { {
    { "Major",            { 0, 2, 4, 5, 7, 9, 11 }, 7 },
    { "Natural Minor",    { 0, 2, 3, 5, 7, 8, 10 }, 7 },
    { "Harmonic Minor",   { 0, 2, 3, 5, 7, 8, 11 }, 7 },
    { "Dorian",           { 0, 2, 3, 5, 7, 9, 10 }, 7 },
    { "Mixolydian",       { 0, 2, 4, 5, 7, 9, 10 }, 7 },
    { "Pentatonic Major", { 0, 2, 4, 7, 9 },        5 },
    { "Pentatonic Minor", { 0, 3, 5, 7, 10 },       5 },
    { "Blues",            { 0, 3, 5, 6, 7, 10 },    6 },
} };

// The keys, C = 0 .. B = 11: as the "key" parameter's choices name them (sharps), and spelt
// with flats for the keys a musician writes with flats.
inline constexpr std::array<const char*, 12> keyNames { "C", "C#", "D", "D#", "E", "F",
                                                        "F#", "G", "G#", "A", "A#", "B" };
inline constexpr std::array<const char*, 12> flatKeyNames { "C", "Db", "D", "Eb", "E", "F",
                                                            "Gb", "G", "Ab", "A", "Bb", "B" };
