/*
 * Builds a MIDI file in memory from timed events. The take overload gathers its messages in a
 * sequence, counts the notes left open and passes both to the other overload, which writes the
 * opening events, scales seconds to ticks, drops repeated bends and closes the open notes. The
 * tempo event and the tick rate both come from microsecondsPerQuarter(), so they agree.
 */
#include "core/plugin/MidiFileWriter.h"

#include <algorithm>
#include <array>
#include <cmath>

int MidiFileWriter::microsecondsPerQuarter (double bpm)
{
    return (int) std::lround (60.0e6 / bpm);
}

double MidiFileWriter::ticksPerSecondAt (double bpm)
{
    // Dividing by the rounded tempo instead of using bpm directly keeps events in step with the
    // tempo event: 130 bpm is stored as 461538, which gives about 2080.002 ticks per second, not
    // 2080. bpm must be above zero.
    return ticksPerQuarter * 1.0e6 / microsecondsPerQuarter (bpm);
}

void MidiFileWriter::addBendRange (juce::MidiMessageSequence& track, int semitones)
{
    // All five share time 0, so their order here is what selects the parameter before its value
    // arrives and deselects it after.
    const int controllers[][2] = { { 101, 0 }, { 100, 0 }, { 6, semitones }, { 101, 127 }, { 100, 127 } };
    for (const auto& [number, value] : controllers)
        track.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 0.0);
}

juce::MemoryBlock MidiFileWriter::bytes (const Take& take, double bpm, int bendRange, double leadSeconds)
{
    juce::MidiMessageSequence events;
    std::array<std::array<int, 128>, 16> sounding {};
    for (const auto& e : take.events)
    {
        juce::MidiMessage message (e.bytes.data(), (int) e.size, leadSeconds + e.seconds);
        if (message.isNoteOn())
            ++sounding[(size_t) message.getChannel() - 1][(size_t) message.getNoteNumber()];
        else if (message.isNoteOff())
        {
            // A note-on with velocity 0 also lands here, as JUCE counts it as a note-off. The
            // floor of 0 stops a stray note-off from cancelling a later note-on.
            auto& count = sounding[(size_t) message.getChannel() - 1][(size_t) message.getNoteNumber()];
            count = std::max (0, count - 1);
        }
        events.addEvent (message);
    }
    std::vector<OpenNote> unfinished;
    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note)
            for (int i = 0; i < sounding[(size_t) channel][(size_t) note]; ++i)
                unfinished.push_back ({ channel + 1, note });
    const double end = take.events.empty() ? 0.0 : take.events.back().seconds;
    return bytes (events, unfinished, leadSeconds + end, bpm, bendRange);
}

juce::MemoryBlock MidiFileWriter::bytes (const juce::MidiMessageSequence& events, const std::vector<OpenNote>& unfinished,
                                         double endSeconds, double bpm, int bendRange)
{
    const double tickRate = ticksPerSecondAt (bpm);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::textMetaEvent (3, "MOONWHISPER"), 0.0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarter (bpm)), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    if (bendRange > 0)
        addBendRange (track, bendRange);
    // A pitch bend that repeats the channel's last one says nothing: it is left out.
    std::array<int, 16> lastBend;
    // No wheel value is -1, so a channel's first bend is kept, even a centred one.
    lastBend.fill (-1);
    for (int i = 0; i < events.getNumEvents(); ++i)
    {
        auto message = events.getEventPointer (i)->message;
        if (message.isPitchWheel())
        {
            auto& last = lastBend[(size_t) juce::jlimit (0, 15, message.getChannel() - 1)];
            if (message.getPitchWheelValue() == last)
                continue;
            last = message.getPitchWheelValue();
        }
        message.setTimeStamp (std::round (message.getTimeStamp() * tickRate));
        track.addEvent (message);
    }
    // Close whatever still sounds when the file ends, so no note hangs on the receiver.
    double endTick = std::round (endSeconds * tickRate);
    // Both times are rounded the same way, so the end of the track cannot fall before the last
    // event's tick.
    if (events.getNumEvents() > 0)
        endTick = std::max (endTick, std::round (events.getEndTime() * tickRate));
    for (const auto& note : unfinished)
        track.addEvent (juce::MidiMessage::noteOff (note.channel, note.note), endTick);
    track.addEvent (juce::MidiMessage::endOfTrack(), endTick);
    track.sort();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (track);
    juce::MemoryOutputStream stream;
    file.writeTo (stream, 1);
    return stream.getMemoryBlock();
}
