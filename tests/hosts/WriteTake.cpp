// Writes the take of a melody sung while a host plays, as the plug-in writes it for a drag:
// the melody (C major: 60 62 64 65 67 69 71 72, 0.4 s each, voice-like tones) runs through
// the processor at 48 kHz under a play head at BPM from beat START, and take 0 is written to
// FILE. It also prints each note-on as "note beat", the beats the host gave.
//   write-take FILE BPM START
#include "PlayingHost.h"
#include "ProcessorHarness.h"
#include "TestSignals.h"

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
    ProcessorHarness h (48000.0, 512);
    PlayingHost host (h.samplesDone, h.sampleRate, juce::String (argv[2]).getDoubleValue(), juce::String (argv[3]).getDoubleValue());
    h.processor.setPlayHead (&host);
    auto sung = testsignals::melody ({ -1, 60, 62, 64, 65, 67, 69, 71, 72 }, h.sampleRate, 0.4);
    sung.resize (sung.size() + (size_t) h.sampleRate, 0.0f);
    h.run (sung);
    auto& processor = h.processor;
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
