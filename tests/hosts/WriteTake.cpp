// Writes the take of a melody sung while a host plays, as the plug-in writes it for a drag:
// the melody (C major: 60 62 64 65 67 69 71 72, 0.4 s each, voice-like tones) runs through
// the processor at 48 kHz under a play head at BPM from beat START, and take 0 is written to
// FILE. It also prints each note-on as "note beat", the beats the host gave.
//   write-take FILE BPM START
#include "PlayingHost.h"
#include "TestSignals.h"
#include "core/plugin/MoonwhisperProcessor.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: write-take FILE BPM START\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    long long samplesDone = 0;
    PlayingHost host (samplesDone, 48000.0, juce::String (argv[2]).getDoubleValue(), juce::String (argv[3]).getDoubleValue());

    constexpr int block = 512;
    MoonwhisperProcessor processor;
    processor.setPlayHead (&host);
    processor.setRateAndBufferSizeDetails (host.rate, block);
    processor.prepareToPlay (host.rate, block);
    auto sung = testsignals::melody ({ -1, 60, 62, 64, 65, 67, 69, 71, 72 }, host.rate, 0.4);
    sung.resize (sung.size() + (size_t) host.rate, 0.0f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + block <= sung.size(); start += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, sung.data() + start, block);
        processor.processBlock (buffer, midi);
        samplesDone += block;
    }
    processor.drainTakes();
    processor.setPlayHead (nullptr);
    if (processor.getTakeRecorder().getTakes().empty() || ! processor.writeTake (0, file))
    {
        std::cerr << "write-take: no take written\n";
        return 1;
    }
    for (const auto& e : processor.getTakeRecorder().getTakes().front().events)
        if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
            std::cout << (int) e.bytes[1] << ' ' << e.beat << '\n';
    return 0;
}
