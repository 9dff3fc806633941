#pragma once

#include <juce_core/juce_core.h>

#include <string>

// How keys and scales are written for people and read from the command line.
class KeyNames
{
public:
    // The tonic of `key` (0 = C .. 11 = B) in `scale` (a row of the plug-in's scale table),
    // spelt as in the key signature a musician would write it in: "Eb", "Bb", "F#", "C#".
    static std::string tonic (int key, int scale);

    // "Eb Major", "C# Natural Minor", "D Dorian".
    static std::string name (int key, int scale);

    // A --scale value given by one of its usual names ("minor", "aeolian", "harmonic",
    // "major pentatonic", "mixo", ...; any case, spaces, '-' and '_' ignored) as the scale
    // parameter's choice text; any other text as given.
    static juce::String scaleChoice (const juce::String& text);
};
