#include "core/plugin/MidiFileWriter.h"

#include <gtest/gtest.h>

#include <vector>

// The bytes of a small file, worked out by hand from the Standard MIDI File layout: a bend
// that repeats the last is left out, a note still sounding at the end is closed there, the
// track ends at the later of the file's end and its last event, and events of one tick keep
// their order (running status where the status repeats).
TEST (ConverterMidiFileWriter, WritesTheBytesOfASmallFileAsWorkedOutByHand)
{
    juce::MidiMessageSequence events;
    events.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 0.25);
    events.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.25);
    events.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 0.5);   // says nothing new
    events.addEvent (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0), 0.75);
    events.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 0.75);
    const std::vector<MidiFileWriter::OpenNote> unfinished { { 1, 62 } };

    const auto bytes = MidiFileWriter::bytes (events, unfinished, 1.0, 120.0, 2);

    // 120 bpm, 960 ticks a quarter: 1920 ticks a second, so 0.25 s is 480 ticks (83 60).
    const std::vector<unsigned char> track {
        0x00, 0xff, 0x03, 0x0b, 'M', 'O', 'O', 'N', 'W', 'H', 'I', 'S', 'P', 'E', 'R',
        0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,           // 500000 us a quarter
        0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60,     // 4/4
        0x00, 0xb0, 0x65, 0x00, 0x00, 0x64, 0x00,           // RPN 0: pitch-bend range
        0x00, 0x06, 0x02,                                   // 2 semitones
        0x00, 0x65, 0x7f, 0x00, 0x64, 0x7f,                 // null RPN
        0x83, 0x60, 0xe0, 0x28, 0x46,                       // 0.25 s: bend 9000
        0x00, 0x90, 0x3c, 0x64,                             // C4 on
        0x87, 0x40, 0x80, 0x3c, 0x00,                       // 0.75 s: C4 off
        0x00, 0x90, 0x3e, 0x5a,                             // D4 on
        0x83, 0x60, 0x80, 0x3e, 0x00,                       // 1 s: D4 closed
        0x00, 0xff, 0x2f, 0x00,
    };
    std::vector<unsigned char> expected { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xc0, 'M', 'T', 'r', 'k', 0, 0, 0,
                                          (unsigned char) track.size() };
    expected.insert (expected.end(), track.begin(), track.end());

    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    EXPECT_EQ (std::vector<unsigned char> (data, data + bytes.getSize()), expected);
}
