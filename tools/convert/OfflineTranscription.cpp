/*
 * Runs the offline melody path from start to finish: the front end hears the file, the tracker
 * cuts its frames into notes, the notes are moved to file samples, and the player sends them out.
 * The order matters, since the gate comes from the frames heard and the player expects file
 * samples.
 */
#include "tools/convert/OfflineTranscription.h"

#include "core/plugin/MoonwhisperProcessor.h"
#include "core/shared/ParameterTable.h"
#include "core/tracking/OfflineTracker.h"
#include "tools/convert/OfflineFrontEnd.h"
#include "tools/convert/OfflineNotePlayer.h"

juce::String OfflineTranscription::run (MoonwhisperProcessor& processor, juce::AudioFormatReader& reader,
                                        const juce::File& file, int blockSize, float gain, const MidiSink& sink,
                                        const ConversionProgress& progress, const AudioSink& audio,
                                        std::vector<float>* sung)
{
    OfflineFrontEnd frontEnd (reader.sampleRate);
    // With audio wanted, hearing takes the first half of the progress and the player the second;
    // otherwise hearing takes it all.
    if (auto message = frontEnd.hear (reader, file, blockSize, gain, processor.readTrackerSettings().gate, progress,
                                      audio ? 0.5 : 1.0);
        message.isNotEmpty())
        return message;

    const auto settings = frontEnd.settingsFor (processor.readTrackerSettings());
    auto notes = OfflineTracker().segment (frontEnd.getFrames(), settings, frontEnd.getWindowSize());
    frontEnd.placeOnFileSamples (notes);
    // Pitches are appended without clearing the vector, and before playback, so they are there
    // even if the audio fails.
    if (sung != nullptr)
        for (const auto& note : notes)
            sung->push_back (note.pitch);

    const bool monitor = processor.parameters.getRawParameterValue (ParameterId::monitor)->load() >= 0.5f;
    const bool sound = processor.parameters.getRawParameterValue (ParameterId::internalSound)->load() >= 0.5f;
    return OfflineNotePlayer::play (notes, settings, monitor, sound, reader, file, blockSize, gain, sink, progress, audio);
}
