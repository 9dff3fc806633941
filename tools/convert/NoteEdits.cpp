#include "tools/convert/NoteEdits.h"

#include "analysis/Decimator.h"
#include "analysis/DrumHitDetector.h"
#include "analysis/VoiceHitDetector.h"
#include "core/shared/PitchMath.h"

#include <algorithm>
#include <array>
#include <cmath>

// Pairs every note-on with its note-off; notes still sounding at the end are closed there
// and also listed in `unfinished`.
std::vector<ConvertedNote> NoteEdits::collect (const juce::MidiMessageSequence& events, double endSeconds,
                                               std::vector<ConvertedNote>& unfinished)
{
    std::vector<ConvertedNote> notes;
    std::array<std::array<int, 128>, 16> open {};
    for (auto& channel : open)
        channel.fill (-1);

    for (int i = 0; i < events.getNumEvents(); ++i)
    {
        const auto& message = events.getEventPointer (i)->message;
        const int ch = message.getChannel() - 1;
        if (ch < 0 || ch > 15)
            continue;
        if (message.isNoteOn())
        {
            auto& slot = open[(size_t) ch][(size_t) message.getNoteNumber()];
            if (slot >= 0)
                notes[(size_t) slot].durationSeconds = message.getTimeStamp() - notes[(size_t) slot].startSeconds;
            slot = (int) notes.size();
            notes.push_back ({ message.getTimeStamp(), 0.0, ch + 1, message.getNoteNumber(), message.getVelocity() });
        }
        else if (message.isNoteOff())
        {
            auto& slot = open[(size_t) ch][(size_t) message.getNoteNumber()];
            if (slot >= 0)
                notes[(size_t) slot].durationSeconds = message.getTimeStamp() - notes[(size_t) slot].startSeconds;
            slot = -1;
        }
    }
    for (auto& channel : open)
        for (int slot : channel)
            if (slot >= 0)
            {
                notes[(size_t) slot].durationSeconds = endSeconds - notes[(size_t) slot].startSeconds;
                unfinished.push_back (notes[(size_t) slot]);
            }
    return notes;
}

// The note sounding on `channel` at `time` (one starting then included), -1 for none. The
// notes are in time order and each channel holds few at once: look back from the last one
// started by then.
int NoteEdits::soundingAt (const std::vector<ConvertedNote>& notes, double time, int channel)
{
    auto after = std::upper_bound (notes.begin(), notes.end(), time,
                                   [] (double t, const ConvertedNote& n) { return t < n.startSeconds; });
    for (int back = 0; back < 4 && after != notes.begin(); ++back)
    {
        const auto& note = *--after;
        if (note.channel == channel && (time < note.startSeconds + note.durationSeconds || note.startSeconds == time))
            return (int) (after - notes.begin());
    }
    return -1;
}

// The events with every note moved by the quantizer. Each channel's melody is one voice, and
// so is each drum note's run of hits: a voice stays one (GridQuantizer::applyToVoice), so no
// note stacks on another or shrinks to nothing, and moving notes never makes them overlap. A
// pitch bend moves with the note that sounds when it is sent, to the same place within it.
juce::MidiMessageSequence NoteEdits::quantize (const juce::MidiMessageSequence& events, double endSeconds,
                                               const GridQuantizer& quantizer)
{
    std::vector<ConvertedNote> unfinished;
    const auto notes = collect (events, endSeconds, unfinished);
    std::vector<GridQuantizer::Span> spans (notes.size());
    std::vector<size_t> into (notes.size());
    std::vector<bool> placed (notes.size(), false);
    for (size_t first = 0; first < notes.size(); ++first)
    {
        if (placed[first])
            continue;
        const auto sameVoice = [&] (const ConvertedNote& n)
        { return n.channel == notes[first].channel && (n.channel != 10 || n.note == notes[first].note); };
        std::vector<size_t> voice;
        std::vector<GridQuantizer::Span> heard;
        std::vector<int> pitches;
        for (size_t i = first; i < notes.size(); ++i)
            if (! placed[i] && sameVoice (notes[i]))
            {
                voice.push_back (i);
                heard.push_back ({ notes[i].startSeconds, notes[i].startSeconds + notes[i].durationSeconds });
                pitches.push_back (notes[i].note);
                placed[i] = true;
            }
        std::vector<size_t> merged;
        const auto moved = quantizer.applyToVoice (heard, pitches, merged);
        for (size_t v = 0; v < voice.size(); ++v)
        {
            spans[voice[v]] = moved[v];
            into[voice[v]] = voice[merged[v]];
        }
    }
    // The heard span of each kept note with the notes merged into it.
    std::vector<GridQuantizer::Span> heard (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        heard[i] = { notes[i].startSeconds, notes[i].startSeconds + notes[i].durationSeconds };
    for (size_t i = 0; i < notes.size(); ++i)
        if (into[i] != i)
            heard[into[i]].end = std::max (heard[into[i]].end, heard[i].end);

    // At one time: note-offs first, then bends and the rest, then note-ons.
    juce::MidiMessageSequence moved;
    for (size_t i = 0; i < notes.size(); ++i)
        if (into[i] == i)
            moved.addEvent (juce::MidiMessage::noteOff (notes[i].channel, notes[i].note, (juce::uint8) 0), spans[i].end);
    for (int e = 0; e < events.getNumEvents(); ++e)
    {
        auto message = events.getEventPointer (e)->message;
        if (message.isNoteOnOrOff())
            continue;
        if (message.isPitchWheel())
        {
            const double t = message.getTimeStamp();
            if (const int k = soundingAt (notes, t, message.getChannel()); k >= 0)
            {
                const size_t kept = into[(size_t) k];
                const auto& from = heard[kept];
                const auto& to = spans[kept];
                const double length = from.end - from.start;
                const double within = length > 0.0 ? (t - from.start) / length : 0.0;
                message.setTimeStamp (to.start + juce::jlimit (0.0, 1.0, within) * (to.end - to.start));
            }
        }
        moved.addEvent (message);
    }
    for (size_t i = 0; i < notes.size(); ++i)
        if (into[i] == i)
            moved.addEvent (juce::MidiMessage::noteOn (notes[i].channel, notes[i].note, (juce::uint8) notes[i].velocity),
                            spans[i].start);
    return moved;
}

// The plug-in writes a drum note when the hit's capture is complete: the onset test confirms
// a hit two to three hops after it starts (the flux peak must be followed by a lower frame),
// then 1024 samples are captured, so the note comes about 30 ms late at 44.1 kHz (more for a
// soft attack), with its note-off one sample later. A file is for reading and editing: each
// hit moves back by that delay and lasts drumNoteSeconds (less when the same note strikes
// again sooner).
int NoteEdits::drumDelaySamples (double sampleRate, bool voiceEars)
{
    // Classic: detection lag (measured on sharp hits at known times: 220 to 360 samples) plus
    // the capture. Voice: the report comes a fixed time after the middle of the onset's
    // analysis frame, which lies about a hop before the sound itself begins (measured: 3.5 ms
    // on sharp hits, 2 ms on real beatboxing). In analysis samples, times the decimation above
    // 50 kHz.
    constexpr int detectionLag = 288;
    const int delay = voiceEars ? VoiceHitDetector::reportDelay - VoiceOnsetDetector::hopSize
                                : detectionLag + DrumHitDetector::captureLength;
    return delay * Decimator::factorFor (sampleRate);
}

juce::MidiMessageSequence NoteEdits::placeDrumHits (const juce::MidiMessageSequence& events, double delaySeconds)
{
    std::vector<juce::MidiMessage> hits;
    juce::MidiMessageSequence placed;
    for (const auto* e : events)
    {
        const auto& m = e->message;
        if (m.getChannel() != 10 || ! m.isNoteOnOrOff())
            placed.addEvent (m);
        else if (m.isNoteOn())
            hits.push_back (m.withTimeStamp (std::max (0.0, m.getTimeStamp() - delaySeconds)));
    }
    for (size_t i = 0; i < hits.size(); ++i)
    {
        double end = hits[i].getTimeStamp() + drumNoteSeconds;
        for (size_t j = i + 1; j < hits.size(); ++j)
            if (hits[j].getNoteNumber() == hits[i].getNoteNumber())
            {
                end = std::min (end, hits[j].getTimeStamp());
                break;
            }
        placed.addEvent (hits[i]);
        placed.addEvent (juce::MidiMessage::noteOff (10, hits[i].getNoteNumber(), (juce::uint8) 0), end);
    }
    placed.sort();
    placed.updateMatchedPairs();
    return placed;
}

// Every note-on given one velocity, or scaled so that the loudest is 127.
void NoteEdits::setVelocities (juce::MidiMessageSequence& events, ConverterOptions::Velocity choice, int fixed)
{
    int loudest = 0;
    for (const auto* e : events)
        if (e->message.isNoteOn())
            loudest = std::max (loudest, (int) e->message.getVelocity());
    for (auto* e : events)
    {
        auto& m = e->message;
        if (! m.isNoteOn())
            continue;
        const int velocity = choice == ConverterOptions::Velocity::fixed
                                 ? fixed
                                 : (int) std::lround (m.getVelocity() * 127.0 / std::max (loudest, 1));
        m.setVelocity ((float) juce::jlimit (1, 127, velocity) / 127.0f);
    }
}

void NoteEdits::namePads (std::vector<ConvertedNote>& notes, const std::vector<int>& padNotes)
{
    for (auto& note : notes)
        if (note.channel == 10)
            for (int pad = 0; pad < (int) padNotes.size() && note.pad < 0; ++pad)
                if (padNotes[(size_t) pad] == note.note)
                    note.pad = pad;
}

// A pitch bend sent with a note-on, just before it, belongs to that note.
void NoteEdits::attachSungPitches (std::vector<ConvertedNote>& notes, const std::vector<float>& sung)
{
    std::vector<ConvertedNote*> melody;
    for (auto& note : notes)
        if (note.pad < 0)
            melody.push_back (&note);
    if (melody.size() != sung.size())
        return;
    for (size_t i = 0; i < sung.size(); ++i)
        melody[i]->sung = sung[i];
}

void NoteEdits::attachBends (std::vector<ConvertedNote>& notes, const juce::MidiMessageSequence& events, float bendRange)
{
    for (int i = 0; i < events.getNumEvents(); ++i)
    {
        const auto& wheel = events.getEventPointer (i)->message;
        if (! wheel.isPitchWheel())
            continue;
        const double t = wheel.getTimeStamp();
        const int k = soundingAt (notes, t, wheel.getChannel());
        ConvertedNote* owner = k >= 0 ? &notes[(size_t) k] : nullptr;
        if (owner != nullptr)
        {
            const int value = wheel.getPitchWheelValue();
            owner->bends.push_back ({ t, value, bendSemitones (value, bendRange) });
        }
    }
}
