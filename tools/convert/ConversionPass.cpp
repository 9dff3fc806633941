#include "tools/convert/ConversionPass.h"

#include "analysis/Decimator.h"

#include <limits>

#include "core/plugin/MoonwhisperProcessor.h"
#include "core/shared/DrumPads.h"
#include "core/shared/ParameterTable.h"
#include "tools/convert/GridQuantizer.h"
#include "core/plugin/MidiFileWriter.h"
#include "tools/convert/NoteEdits.h"
#include "tools/convert/NoteList.h"
#include "tools/convert/NothingHeard.h"
#include "tools/convert/OfflineTranscription.h"
#include "tools/convert/ParameterText.h"
#include "tools/convert/PianoRoll.h"
#include "tools/convert/ProcessorFileRun.h"

#include <algorithm>

ConversionResult ConversionPass::run (const ConverterOptions& options, const ConversionProgress& progress)
{
    ConversionPass pass (options, progress);
    const bool convert = options.input != juce::File();
    if (pass.checkFiles() && pass.setUpProcessor() && pass.teach() && (! convert || pass.hear()))
        pass.finish();
    return std::move (pass.result);
}

ConversionPass::ConversionPass (const ConverterOptions& optionsToUse, const ConversionProgress& progressToUse)
    : options (optionsToUse), progress (progressToUse), outputs (optionsToUse)
{
}

ConversionPass::~ConversionPass() = default;

bool ConversionPass::fail (int code, const juce::String& message)
{
    result = ConversionResult::failure (code, message);
    return false;
}

// Every file is checked before any work starts.
bool ConversionPass::checkFiles()
{
    juce::String error;
    if (! inputs.openInput (options, error))
        return fail (1, error);
    if (const int code = outputs.check (error); code != 0)
        return fail (code, error);
    if (! inputs.openTeachFiles (options, error))
        return fail (1, error);
    warnings = inputs.headerWarnings();
    if (auto message = ConversionInputs::readState (options, state); message.isNotEmpty())
        return fail (1, message);
    return true;
}

// The state first, then every option given on the command line over it.
bool ConversionPass::setUpProcessor()
{
    processor = std::make_unique<MoonwhisperProcessor>();
    if (! state.isEmpty())
    {
        processor->setStateInformation (state.getData(), (int) state.getSize());
        juce::AudioBuffer<float> none (2, 0);
        juce::MidiBuffer midi;
        processor->processBlock (none, midi);   // takes over the loaded training set
    }
    bool modeGiven = false;
    for (const auto& [id, text] : options.parameterValues)
    {
        if (auto message = ParameterText::apply (*processor, id, text); message.isNotEmpty())
            return fail (2, message);
        modeGiven = modeGiven || id == ParameterId::mode;
    }
    // The drum ears are the converter's own choice (--drum-ears, voice unless given) over a
    // loaded state's, as the tracking is; they are set before teaching, since they decide
    // what a pad learns, and a state saved afterwards keeps them.
    processor->parameters.getParameter (ParameterId::drumEars)
        ->setValueNotifyingHost (options.drumEars == ConverterOptions::DrumEars::voice ? 1.0f : 0.0f);
    // Pads are taught to play drums: teaching chooses Drums unless --mode says otherwise.
    if (! options.teachFiles.empty() && ! modeGiven)
        ParameterText::apply (*processor, ParameterId::mode, ParameterChoices::mode[1]);
    // A loaded state may choose Drums for a file the user meant as a melody: say so.
    else if (! state.isEmpty() && ! modeGiven && options.input != juce::File()
             && (int) processor->parameters.getRawParameterValue (ParameterId::mode)->load() == 1)
        result.notices.add ("Drums mode, from the state"
                            + (options.stateFile != juce::File() ? " '" + options.stateFile.getFullPathName() + "'" : juce::String())
                            + " (--mode Melody hears a melody)");

    // Without --audio-out nobody hears the built-in sound, so the synths stay silent while files
    // are processed (the MIDI does not depend on them); the choice is put back before a state
    // is saved.
    sound = processor->parameters.getParameter (ParameterId::internalSound);
    chosenSound = sound->getValue();
    if (options.audioOut == juce::File())
        sound->setValueNotifyingHost (0.0f);
    return true;
}

int ConversionPass::drumFlush (double fileRate) const
{
    if (! processor->usesVoiceEars())
        return 2048;
    return (VoiceHitDetector::captureLength + 256) * Decimator::factorFor (fileRate);
}

// Teaching: each recording runs through Drums mode with its pad selected.
bool ConversionPass::teach()
{
    auto* mode = processor->parameters.getParameter (ParameterId::mode);
    const float chosenMode = mode->getValue();
    std::vector<TaughtPad> taught;
    for (size_t t = 0; t < options.teachFiles.size(); ++t)
    {
        const auto& [pad, file] = options.teachFiles[t];
        mode->setValueNotifyingHost (mode->convertTo0to1 (1.0f));
        processor->setTeachPad (pad);
        const int before = processor->countPadExamples (pad);
        const float teachGain = ConversionInputs::gain (*inputs.teach[t], options.normalize);
        // The Voice ears hear a take relative to its own loudest hits, so a quiet take teaches
        // and a breath between hits does not.
        const bool voiceEars = processor->usesVoiceEars();
        const int passedBefore = processor->getVoiceDetector().getPassedOver();
        processor->setTeachReference (voiceEars ? ConversionInputs::loudestLevelDb (*inputs.teach[t], teachGain)
                                                : std::numeric_limits<float>::quiet_NaN());
        if (auto message = ProcessorFileRun::run (*processor, *inputs.teach[t], file, options.blockSize, drumFlush (inputs.teach[t]->sampleRate), teachGain, {}, {});
            message.isNotEmpty())
            return fail (1, message);
        if (auto none = inputs.teach[t]->noAudioError(); none.isNotEmpty())
            return fail (1, none);
        processor->setTeachPad (-1);
        processor->setTeachReference (std::numeric_limits<float>::quiet_NaN());
        const int hits = processor->countPadExamples (pad) - before;
        const int passedOver = voiceEars ? processor->getVoiceDetector().getPassedOver() - passedBefore : 0;
        if (hits == 0)
            return fail (1, "no hits found in '" + file.getFullPathName() + "' to teach " + drumPadNames[(size_t) pad]);
        auto same = std::find_if (taught.begin(), taught.end(), [pad = pad] (const TaughtPad& p) { return p.pad == pad; });
        if (same != taught.end())
        {
            same->hits += hits;
            same->passedOver += passedOver;
        }
        else
        {
            taught.push_back ({ pad, hits, passedOver });
        }
    }
    mode->setValueNotifyingHost (chosenMode);
    for (const auto& teachReader : inputs.teach)
        warnings.addArray (ConversionInputs::readingWarnings (*teachReader, options.normalize));

    result.taught = taught;
    result.warnings = warnings;
    return true;
}

// The input through the tracking asked for, its events edited, and the files drawn from them.
bool ConversionPass::hear()
{
    auto& reader = *inputs.input;
    const auto& input = options.input;
    const bool drums = (int) processor->parameters.getRawParameterValue (ParameterId::mode)->load() == 1;
    result.drums = drums;
    result.key = (int) processor->parameters.getRawParameterValue (ParameterId::key)->load();
    result.scale = (int) processor->parameters.getRawParameterValue (ParameterId::scale)->load();
    if (drums && processor->getClassifier().countExamples() == 0)
        return fail (2, "Drums mode needs taught pads: teach them with --teach PAD=FILE (see --help)");
    if (drums && processor->usesVoiceEars() && processor->getClassifier().countVoiceExamples() == 0)
        return fail (2, "the pads were taught with the Classic ears: teach them again, or convert with --drum-ears classic");

    const double sampleRate = reader.sampleRate;
    result.sampleRate = sampleRate;
    using Hearing = ConversionInputs::Hearing;
    const auto hearing = drums ? Hearing::hits
                               : options.tracking == ConverterOptions::Tracking::offline ? Hearing::offlineNotes : Hearing::notes;
    if (auto narrow = ConversionInputs::narrowBandWarning (input, sampleRate, hearing); narrow.isNotEmpty())
        result.warnings.add (narrow);
    // The plug-in's own tracking: Steady writes each note its latency after it began; a host
    // that compensates moves it back, and so does the converter (ProcessorFileRun runs the
    // processor past the end by that latency).
    const bool plugInTracking = drums || options.tracking != ConverterOptions::Tracking::offline;
    if (! drums && plugInTracking)
        processor->parameters.getParameter (ParameterId::tracking)
            ->setValueNotifyingHost (options.tracking == ConverterOptions::Tracking::steady ? 1.0f : 0.0f);
    // Only the tracking that runs has a latency: offline notes are placed where they were
    // sung, whatever tracking a loaded state chose.
    auto sink = [this, sampleRate, plugInTracking] (const juce::MidiMessage& message, juce::int64 position)
    {
        auto timed = message;
        const auto latency = plugInTracking ? (juce::int64) processor->latencyForTracking() : 0;
        timed.setTimeStamp ((double) std::max<juce::int64> (0, position - latency) / sampleRate);
        result.events.addEvent (timed);
    };
    // The processed audio, in the format its name asks for, put in place with the other outputs.
    AudioSink audioSink;
    if (options.audioOut != juce::File())
    {
        audio = std::make_unique<AudioOutWriter> (options.audioOut);
        juce::String message;
        if (const int code = audio->open (sampleRate, message); code != 0)
            return fail (code, message);
        audioSink = audio->sink();
    }

    gain = ConversionInputs::gain (reader, options.normalize);
    const auto message = plugInTracking ? ProcessorFileRun::run (*processor, reader, input, options.blockSize,
                                                                 drums ? drumFlush (sampleRate) : 0, gain, sink, progress, audioSink)
                                        : OfflineTranscription::run (*processor, reader, input, options.blockSize, gain, sink,
                                                                     progress, audioSink, &sungPitches);
    if (message.isNotEmpty())
        return fail (1, audio != nullptr && audio->writeError().isNotEmpty() ? audio->writeError() : message);
    if (auto none = reader.noAudioError(); none.isNotEmpty())
        return fail (1, none);
    result.warnings.addArray (ConversionInputs::readingWarnings (reader, options.normalize));
    if (audio != nullptr)
        audio->close();   // completes the audio file's header; it is put in place with the others

    editNotes();
    return draw();
}

// The events as the files hold them, and the notes they make.
void ConversionPass::editNotes()
{
    auto& reader = *inputs.input;
    const double sampleRate = result.sampleRate;
    result.samples = reader.lengthInSamples;
    const double endSeconds = (double) result.samples / sampleRate;
    if (result.drums)
        result.events = NoteEdits::placeDrumHits (
            result.events, NoteEdits::drumDelaySamples (sampleRate, processor->usesVoiceEars()) / sampleRate);
    if (options.quantizeGrid > 0.0)
    {
        const double step = options.quantizeGrid * MidiFileWriter::microsecondsPerQuarter (options.tempo) / 1.0e6;
        result.events = NoteEdits::quantize (result.events, endSeconds, GridQuantizer (step, options.quantizeStrength));
    }
    if (options.velocity != ConverterOptions::Velocity::heard)
        NoteEdits::setVelocities (result.events, options.velocity, options.fixedVelocity);
    result.notes = NoteEdits::collect (result.events, endSeconds, unfinished);
    std::vector<int> padNotes;
    for (int pad = 0; pad < numDrumPads; ++pad)
        padNotes.push_back ((int) processor->parameters.getRawParameterValue (ParameterId::padNote[(size_t) pad])->load());
    NoteEdits::namePads (result.notes, padNotes);
    NoteEdits::attachSungPitches (result.notes, sungPitches);
    // Free mode: each pitch bend belongs to the melody note sounding when it is sent.
    result.freeMode = ! result.drums && (int) processor->parameters.getRawParameterValue (ParameterId::pitchMode)->load() == 2;
    if (result.freeMode)
        NoteEdits::attachBends (result.notes, result.events, processor->readTrackerSettings().bendRange);
    if (result.notes.empty())
    {
        NothingHeard::Hearing hearing;
        hearing.gain = gain;
        hearing.normalized = options.normalize;
        hearing.gate = processor->readTrackerSettings().gate;
        hearing.drums = result.drums;
        hearing.sensitivity = processor->parameters.getRawParameterValue (ParameterId::sensitivity)->load();
        result.warnings.add (NothingHeard::advice (NothingHeard::measure (reader), hearing));
    }
}

// The MIDI file, the note list and the plot, ready to be put in place.
bool ConversionPass::draw()
{
    const double endSeconds = (double) result.samples / result.sampleRate;
    if (outputs.writesMidi())
    {
        std::vector<MidiFileWriter::OpenNote> open;
        for (const auto& note : unfinished)
            open.push_back ({ note.channel, note.note });
        contents.midi = MidiFileWriter::bytes (result.events, open, endSeconds, options.tempo,
                                               result.freeMode ? (int) processor->readTrackerSettings().bendRange : 0);
    }
    if (options.notesFile != juce::File())
    {
        NoteList::Format format = NoteList::Format::csv;
        if (! options.notesToStandardOutput)
            NoteList::formatFor (options.notesFile, format);
        contents.noteList = NoteList::format (format, result.notes, result.freeMode);
    }
    if (options.plotFile != juce::File())
    {
        PianoRoll::Format format;
        PianoRoll::formatFor (options.plotFile, format);
        contents.plot = PianoRoll::encode (format, result.notes, PianoRoll::columnsOf (*inputs.input), endSeconds);
        if (contents.plot.isEmpty())
            return fail (1, "cannot draw '" + options.plotFile.getFullPathName() + "'");
    }
    return true;
}

// The state saved, and every output put in place.
bool ConversionPass::finish()
{
    sound->setValueNotifyingHost (chosenSound);

    if (options.saveStateFile != juce::File() || options.keepState)
        processor->getStateInformation (contents.state);
    if (options.keepState)
        result.state = contents.state;

    contents.notesHeard = juce::String (result.notes.size()) + (result.notes.size() == 1 ? " note" : " notes");
    contents.audio = audio.get();
    return outputs.putInPlace (contents, result);
}
