#pragma once

#include "tools/convert/ConversionResult.h"
#include "tools/convert/ConverterOptions.h"
#include "tools/convert/GridQuantizer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// What the converter does to the MIDI it heard before writing it: pairs note-ons with their
// note-offs, moves drum hits back to where they were struck, moves notes toward a grid, sets
// velocities, and gives each note its pad and its bends. Events are in seconds.
class NoteEdits
{
public:
    // Pairs every note-on with its note-off; notes still sounding at the end are closed there
    // and also listed in `unfinished`.
    static std::vector<ConvertedNote> collect (const juce::MidiMessageSequence& events, double endSeconds,
                                               std::vector<ConvertedNote>& unfinished);

    // The note sounding on `channel` at `time` (one starting then included), -1 for none.
    static int soundingAt (const std::vector<ConvertedNote>& notes, double time, int channel);

    // The events with every note moved by the quantizer; each channel's melody, and each drum
    // note's run of hits, stays one voice, and a pitch bend moves with its note.
    static juce::MidiMessageSequence quantize (const juce::MidiMessageSequence& events, double endSeconds,
                                               const GridQuantizer& quantizer);

    // How late the plug-in writes a drum note after the hit began, in samples at `sampleRate`,
    // with the Classic or the Voice ears.
    static int drumDelaySamples (double sampleRate, bool voiceEars = false);

    // Each drum hit moved back by `delaySeconds`, lasting drumNoteSeconds (less when the same
    // note strikes again sooner).
    static juce::MidiMessageSequence placeDrumHits (const juce::MidiMessageSequence& events, double delaySeconds);

    // Every note-on given one velocity, or scaled so that the loudest is 127.
    static void setVelocities (juce::MidiMessageSequence& events, ConverterOptions::Velocity choice, int fixed);

    // Each channel-10 note named by the first pad whose note it is (padNotes[pad]).
    static void namePads (std::vector<ConvertedNote>& notes, const std::vector<int>& padNotes);

    // Free mode: each pitch bend given to the note sounding on its channel when it is sent.
    static void attachBends (std::vector<ConvertedNote>& notes, const juce::MidiMessageSequence& events, float bendRange);

    // The sung pitches of the melody notes, given in the order the notes start (one per note,
    // as the offline tracker wrote them); nothing is attached when the counts differ.
    static void attachSungPitches (std::vector<ConvertedNote>& notes, const std::vector<float>& sung);

    // The length a drum hit's note is given.
    static constexpr double drumNoteSeconds = 0.060;
};
