#pragma once

#include "core/tracking/OfflineTracker.h"
#include "core/shared/TrackerSettings.h"
#include "tools/convert/ConversionResult.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// The offline note player: the notes offline tracking found, as MIDI messages and, for
// --audio-out, played by the built-in melody synth.
class OfflineNotePlayer
{
public:
    // Sends each note to `sink` at its file sample, in time order: in Free mode its first bend,
    // then the note-on, the bends while held, the note-off. With an audio sink, the synth (when
    // `sound`) plays those notes block by block, each event at its sample, in stereo, over the
    // dry input read again from `reader` (when `monitor`), and on after the input until its
    // release and echo have died away. Progress goes from 0.5 to 1 while the input plays.
    // Returns an empty string or the error line.
    static juce::String play (const std::vector<SegmentedNote>& notes, const TrackerSettings& settings, bool monitor,
                              bool sound, juce::AudioFormatReader& reader, const juce::File& file, int blockSize,
                              float gain, const MidiSink& sink, const ConversionProgress& progress, const AudioSink& audio);
};
