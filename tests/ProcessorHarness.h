#pragma once

#include "core/plugin/MoonwhisperProcessor.h"

#include <vector>

// Runs a MoonwhisperProcessor over a signal block by block and records its MIDI output
// with absolute sample positions.
struct MidiRecord
{
    long long position;  // sample from the start of the run
    int offset;          // sample offset within its block
    int status, data1, data2;
};

class ProcessorHarness
{
public:
    explicit ProcessorHarness (double sampleRate = 44100.0, int blockSize = 512, int inputChannels = 2,
                               int outputChannels = 2);

    void setParameter (const juce::String& id, float rawValue);

    // Processes the signal (the same samples on every input channel) and returns its MIDI.
    std::vector<MidiRecord> run (const std::vector<float>& signal);

    // Processes one block of `n` samples of the given buffer contents.
    std::vector<MidiRecord> runBlock (juce::AudioBuffer<float>& buffer);

    MoonwhisperProcessor processor;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> scratch;
    double sampleRate;
    int blockSize;
    long long samplesDone = 0;
};

std::vector<MidiRecord> onlyStatus (const std::vector<MidiRecord>& records, int statusHighNibble);
