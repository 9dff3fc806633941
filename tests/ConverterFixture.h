#pragma once

#include "tools/convert/Converter.h"
#include "tools/convert/ConverterOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The converter's tests, each in a temporary folder of its own that is removed after it.
class ConverterFixture : public ::testing::Test
{
protected:
    juce::File folder = juce::File::createTempFile ("moonwhisper-convert-test");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // Writes `signal` into every channel of an audio file of the given format.
    juce::File writeAudio (const juce::String& name, const std::vector<float>& signal, double rate, int channels,
                           juce::AudioFormat& format, int bits = 24);

    // Converts with the given arguments plus --audio-out and returns the sound written (empty,
    // after a failure, when none was); `rate` receives the file's sample rate.
    juce::AudioBuffer<float> convertWithAudioOut (juce::StringArray args, double* rate = nullptr);

    // A short melody to convert: rest, E4, G4, rest, C5, 0.4 s each.
    static std::vector<float> tune (double rate);

    // The default options for converting `input` (to `output`, when named).
    static ConverterOptions optionsFor (const juce::File& input, const juce::File& output = {});
};

// The note numbers of a conversion's notes, in time order.
std::vector<int> notesOf (const ConversionResult& r);

// A note as the MIDI file or a note list holds it, in seconds.
struct ListedNote
{
    double onset, offset;
    int note, velocity;
    float sung = NAN;   // the "sung" column, when the list has one
};

// The notes of the MIDI file the converter wrote, in seconds, in time order.
std::vector<ListedNote> midiFileNotes (const juce::File& file);

// The notes of a CSV note list, in its order; `header` receives its first line.
std::vector<ListedNote> csvNotes (const juce::File& file, juce::String& header);
