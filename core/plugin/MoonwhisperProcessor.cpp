#include "core/plugin/MoonwhisperProcessor.h"

#include "core/shared/DrumPads.h"
#include "core/shared/ParameterTable.h"
#include "core/tracking/NotePlayer.h"
#include "editor/MoonwhisperEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr const char* trainingTreeType = "BEATBOX_TRAINING";

// Choice and integer parameters are read by truncation; a value that is not a number (a
// host or a saved state can send one) reads as the lowest choice.
inline int truncated (const std::atomic<float>* value) noexcept
{
    const float v = value->load();
    return v == v ? (int) std::clamp (v, -1.0e6f, 1.0e6f) : 0;
}

inline bool switchedOn (const std::atomic<float>* value) noexcept
{
    return value->load() >= 0.5f;
}

// XML with a repeated attribute gives a node two properties of one name; keep the first
// (the one every lookup sees) so that what is saved is what is in use.
void removeRepeatedProperties (juce::ValueTree node)
{
    const int count = node.getNumProperties();
    bool repeated = false;
    for (int i = 1; i < count && ! repeated; ++i)
        for (int j = 0; j < i && ! repeated; ++j)
            repeated = node.getPropertyName (i) == node.getPropertyName (j);
    if (repeated)
    {
        juce::NamedValueSet unique;
        for (int i = 0; i < count; ++i)
        {
            const auto name = node.getPropertyName (i);
            if (! unique.contains (name))
                unique.set (name, node.getProperty (name));
        }
        node.removeAllProperties (nullptr);
        for (const auto& property : unique)
            node.setProperty (property.name, property.value, nullptr);
    }
    for (auto child : node)
        removeRepeatedProperties (child);
}

// The dry input that stays in the output may hold what a host should never have sent: NaN,
// infinities, subnormal numbers. They leave as silence.
void removeNonNumbers (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            // Read the exponent bits: with denormals treated as zero, float compares cannot.
            uint32_t bits;
            std::memcpy (&bits, data + i, sizeof (bits));
            const uint32_t exponent = (bits >> 23) & 0xFFu;
            if (exponent == 0u || exponent == 0xFFu)
                data[i] = 0.0f;
        }
    }
}

void addMidi (juce::MidiBuffer& midi, int status, int data1, int data2, int offset) noexcept
{
    const juce::uint8 bytes[3] = { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
    midi.addEvent (bytes, 3, offset);
}
} // namespace

MoonwhisperProcessor::MoonwhisperProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout())
{
    noteEvents.reserve (64);
    monoScratch.assign (512, 0.0f);

    auto resolve = [this] (const juce::String& id)
    {
        auto* value = parameters.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    };
    params.mode = resolve (ParameterId::mode);
    params.pitchMode = resolve (ParameterId::pitchMode);
    params.key = resolve (ParameterId::key);
    params.scale = resolve (ParameterId::scale);
    params.gate = resolve (ParameterId::gate);
    params.octave = resolve (ParameterId::octave);
    params.sensitivity = resolve (ParameterId::sensitivity);
    params.bendRange = resolve (ParameterId::bendRange);
    params.monitor = resolve (ParameterId::monitor);
    for (int pad = 0; pad < numDrumPads; ++pad)
        params.padNotes[(size_t) pad] = resolve (ParameterId::padNote[(size_t) pad]);
    params.internalSound = resolve (ParameterId::internalSound);
    params.tracking = resolve (ParameterId::tracking);
    params.drumEars = resolve (ParameterId::drumEars);

    // Hosts are told the latency on the message thread, never from the audio thread; the
    // training set grows there too, ahead of the teacher.
    upkeepTimer = std::make_unique<DetachableTimer> ([this]
    {
        updateLatency();
        reserveTrainingRoom();
        drainTakes();
    });
    upkeepTimer->start (50);
}

MoonwhisperProcessor::~MoonwhisperProcessor()
{
    // A host may destroy the plug-in on its own thread while the message thread runs the
    // timer: the timer lets go of us before anything here is destroyed.
    DetachableTimer::release (std::move (upkeepTimer));
    // The files dragged out live in the host's project now; the copies made for the drags go.
    dragFolder.getFile().deleteRecursively();
}

const juce::String MoonwhisperProcessor::getName() const
{
    return "MOONWHISPER";
}

void MoonwhisperProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The detectors count their windows, hops and lags in samples: they run at the rate they
    // were designed for (the host's own up to 50 kHz), the synths at the host's rate.
    frontEnd.prepare (sampleRate);
    const double analysisRate = frontEnd.getAnalysisRate();

    drumDetector.prepare (analysisRate);
    voiceDetector.prepare (analysisRate);
    melodySynth.prepare (sampleRate);
    drumSynth.prepare (sampleRate);
    blockSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    monoScratch.assign ((size_t) juce::jlimit (512, 1 << 16, maximumExpectedSamplesPerBlock), 0.0f);

    // The reset forgets the held note, but the receiver still sounds it: remember it so the
    // next block can release it.
    if (heldMelodyNote() >= 0)
        noteOffAfterPrepare = heldMelodyNote();
    melodyTracker.reset();
    steadyTracker.reset();
    steadyInUse = isSteadyTracking();

    if (juce::MessageManager::existsAndIsCurrentThread())
        updateLatency();

    // An LV2 host learns a parameter's value only from the patch:Set messages the wrapper
    // sends for parameters that changed; until one changes it shows 0 (gate below its range,
    // pad notes 0). The wrapper prepares once, as it instantiates: announce every value so
    // its first run tells the host what the plug-in holds.
    if (wrapperType == wrapperType_LV2)
        for (auto* parameter : getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

bool MoonwhisperProcessor::isSteadyTracking() const noexcept
{
    return truncated (params.tracking) == 1;
}

bool MoonwhisperProcessor::usesVoiceEars() const noexcept
{
    return truncated (params.drumEars) == 1;
}

int MoonwhisperProcessor::latencyForTracking() const noexcept
{
    // Drum notes are never delayed: Steady's look-ahead only applies to the melody.
    if (! isSteadyTracking() || truncated (params.mode) == 1)
        return 0;
    return (int) SteadyTracker::getLatencySamples (frontEnd.getDetector().getHopSize(), frontEnd.getDetector().getWindowSize(),
                                                     frontEnd.getDecimator().getFactor());
}

void MoonwhisperProcessor::updateLatency()
{
    const int latency = latencyForTracking();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void MoonwhisperProcessor::releaseResources() {}

double MoonwhisperProcessor::getTailLengthSeconds() const { return 0.0; }
bool MoonwhisperProcessor::acceptsMidi() const { return false; }
bool MoonwhisperProcessor::producesMidi() const { return true; }
bool MoonwhisperProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* MoonwhisperProcessor::createEditor()
{
    return new MoonwhisperEditor (*this);
}

int MoonwhisperProcessor::getNumPrograms() { return 1; }
int MoonwhisperProcessor::getCurrentProgram() { return 0; }
void MoonwhisperProcessor::setCurrentProgram (int) {}

// The one program has a name: JUCE's VST3 wrapper lists it to hosts as a preset.
const juce::String MoonwhisperProcessor::getProgramName (int index) { return index == 0 ? "Default" : juce::String(); }

void MoonwhisperProcessor::changeProgramName (int, const juce::String&) {}

void MoonwhisperProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    // Only the training set appended below travels in the block: a second training child
    // left in the parameter tree by an earlier load would be a stale copy.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (trainingTreeType))
            state.removeChild (i, nullptr);

    // A loaded set that the audio thread has not taken over yet is the one to keep.
    juce::ValueTree training;
    {
        const juce::ScopedLock lock (trainingLock);
        if (retrainPending)
            training = pendingTraining;
    }
    training = training.isValid() ? BeatboxClassifier::cleanedTrainingTree (training)
                                  : drumDetector.classifier.createTrainingTree();
    state.appendChild (training, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

std::unique_ptr<juce::XmlElement> MoonwhisperProcessor::parseStateBlock (const void* data, int sizeInBytes)
{
    // JUCE's block: "VC2!", a little-endian length, the XML text. The text must be valid UTF-8
    // before it reaches the XML parser, which can read past the end of malformed text.
    if (data == nullptr || sizeInBytes <= 8)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != juce::ByteOrder::littleEndianInt ("VC2!"))
        return {};
    const int storedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (storedLength <= 0)
        return {};
    const int textBytes = juce::jmin (sizeInBytes - 8, storedLength);
    if (! juce::CharPointer_UTF8::isValidString (bytes + 8, textBytes))
        return {};
    return juce::parseXML (juce::String::fromUTF8 (bytes + 8, textBytes));
}

void MoonwhisperProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = parseStateBlock (data, sizeInBytes);
    if (xml == nullptr)
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;
    removeRepeatedProperties (tree);

    auto training = tree.getChildWithName (trainingTreeType);
    if (training.isValid())
    {
        tree.removeChild (training, nullptr);
        handOverTraining (training.createCopy());
    }
    const bool hasTracking = tree.getChildWithProperty ("id", ParameterId::tracking).isValid();
    const bool hasDrumEars = tree.getChildWithProperty ("id", ParameterId::drumEars).isValid();
    parameters.replaceState (tree);

    // States saved before "tracking" existed load as Live, its default; those saved before
    // "drumEars" existed load as Classic, the drums they were made with.
    if (! hasTracking)
        if (auto* tracking = parameters.getParameter (ParameterId::tracking))
            tracking->setValueNotifyingHost (tracking->getDefaultValue());
    if (! hasDrumEars)
        if (auto* drumEars = parameters.getParameter (ParameterId::drumEars))
            drumEars->setValueNotifyingHost (drumEars->getDefaultValue());

    // The parameter tree accepts "nan" from a saved value; such a parameter falls back to
    // its default rather than reaching the host and the processing as not-a-number.
    for (auto* parameter : getParameters())
        if (! std::isfinite (parameter->getValue()))
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

    // Write every parameter's value back into its "PARAM" child: a child that came without a
    // value, or with one the parameter could not take, would otherwise be saved as it came
    // (or not, depending on what happened before), and a saved state must reload unchanged.
    // The values go into a private copy that is then adopted under the tree's own lock, so a
    // host may load from any thread.
    auto settled = parameters.copyState();
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            auto child = settled.getChildWithProperty ("id", ranged->getParameterID());
            if (child.isValid())
                child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        }
    }
    parameters.replaceState (settled);

    if (juce::MessageManager::existsAndIsCurrentThread())
        updateLatency();
}

bool MoonwhisperProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    return monoOrStereo (layouts.getMainInputChannelSet()) && monoOrStereo (layouts.getMainOutputChannelSet());
}

void MoonwhisperProcessor::setTeachPad (int pad) noexcept
{
    teachPad.store ((unsigned) pad <= 7u ? pad : -1);
}

int MoonwhisperProcessor::countPadExamples (int pad) const
{
    // The pads as the ears in use hear them: the Voice ears only use hits taught with them.
    return usesVoiceEars() ? drumDetector.classifier.countVoicePadExamples (pad)
                           : drumDetector.classifier.countPadExamples (pad);
}

void MoonwhisperProcessor::clearPadExamples (int pad)
{
    drumDetector.classifier.clearPadExamples (pad);
}

void MoonwhisperProcessor::handOverTraining (const juce::ValueTree& training)
{
    drumDetector.classifier.reserveRoom (training.getNumChildren());
    const juce::ScopedLock lock (trainingLock);
    pendingTraining = training;
    retrainPending = true;
}

void MoonwhisperProcessor::reserveTrainingRoom()
{
    drumDetector.classifier.reserveRoom();
}

bool MoonwhisperProcessor::isTrainingHandOverPending() const
{
    const juce::ScopedLock lock (trainingLock);
    return retrainPending;
}

TrackerSettings MoonwhisperProcessor::readTrackerSettings() const noexcept
{
    TrackerSettings settings;
    settings.pitchMode = truncated (params.pitchMode);
    settings.key = std::clamp (truncated (params.key), 0, 11);
    settings.scale = truncated (params.scale);
    const float gate = params.gate->load();
    settings.gate = std::isfinite (gate) ? gate : 0.012f;
    settings.minClarity = 0.8f;
    settings.octave = std::clamp (truncated (params.octave), -2, 2);
    const int range = truncated (params.bendRange);
    settings.bendRange = range == 0 ? 2.0f : (range == 1 ? 12.0f : 24.0f);
    return settings;
}

void MoonwhisperProcessor::releaseMelodyNote (int note, int offset, juce::MidiBuffer& midi) noexcept
{
    addMidi (midi, 0x80, note & 0x7F, 0, offset);
    melodySynth.noteOff (note);
}

void MoonwhisperProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    midi.clear();

    // A loaded training set waits under trainingLock; take it over only if the lock is free,
    // the example list is not in use and has room for it, otherwise a later block tries
    // again (the message thread makes the room).
    {
        const juce::ScopedTryLock handOff (trainingLock);
        if (handOff.isLocked() && retrainPending && drumDetector.classifier.rebuildFromTree (pendingTraining))
            retrainPending = false;
    }

    const int n = buffer.getNumSamples();
    const int inputChannels = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const float* left = inputChannels >= 1 ? buffer.getReadPointer (0) : nullptr;
    const float* right = inputChannels >= 2 ? buffer.getReadPointer (1) : nullptr;

    const bool drumsMode = truncated (params.mode) == 1;
    const TrackerSettings settings = readTrackerSettings();
    drumDetector.sensitivity = params.sensitivity->load();
    drumDetector.teachPad = teachPad.load();
    const bool voiceEars = usesVoiceEars();
    voiceDetector.sensitivity = drumDetector.sensitivity;
    voiceDetector.teachPad = drumDetector.teachPad;
    voiceDetector.referenceDb = teachReferenceDb.load();

    if (n > 0)
    {
        if (noteOffAfterPrepare >= 0)
        {
            releaseMelodyNote (noteOffAfterPrepare, 0, midi);
            noteOffAfterPrepare = -1;
        }

        // Leaving Melody mode releases the sung note instead of leaving it hanging.
        if (drumsMode)
        {
            const int held = heldMelodyNote();
            if (held >= 0)
            {
                releaseMelodyNote (held, 0, midi);
                currentNote.store (-1);
            }
            melodyTracker.reset();
            steadyTracker.reset();
        }

        const bool steady = isSteadyTracking();
        if (steady != steadyInUse)
            switchTracking (steady, midi);

        // The Voice ears start from silence whenever they are chosen again.
        if (voiceEars != voiceInUse)
        {
            if (voiceEars)
                voiceDetector.reset();
            voiceInUse = voiceEars;
        }

        // Hits that finished while the message thread held the example list.
        HitResult deferred;
        while (drumDetector.takeDeferredHit (deferred))
            emitDrumHit (deferred, 0, n, midi);
        while (voiceDetector.takeDeferredHit (deferred))
            emitDrumHit (deferred, 0, n, midi);
    }

    // Above 50 kHz only every factor-th sample reaches a detector, and what it reports is
    // placed at the host sample where that analysis completed.
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float l = left != nullptr ? left[i] : 0.0f;
        float x = PitchFrontEnd::mix (l, right != nullptr ? right[i] : l);   // a host's NaN never reaches the detectors
        peak = std::max (peak, std::fabs (x));

        if (! frontEnd.decimate (x, x))
            continue;

        if (drumsMode)
        {
            const HitResult hit = voiceEars ? voiceDetector.processSample (x) : drumDetector.processSample (x);
            if (hit.pad >= 0)
                emitDrumHit (hit, i, n, midi);
        }
        else
        {
            melodyStep (x, i, settings, midi);
        }
    }

    inputPeak.store (peak);
    queueTakeEvents (midi, n);

    if (! switchedOn (params.monitor))
        buffer.clear();
    else
        removeNonNumbers (buffer, n);

    if (switchedOn (params.internalSound) && buffer.getNumChannels() >= 1)
        renderBuiltInSound (buffer, n);
}

void MoonwhisperProcessor::renderBuiltInSound (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    float* left = buffer.getWritePointer (0);
    if (buffer.getNumChannels() > 1)
    {
        float* right = buffer.getWritePointer (1);
        melodySynth.render (left, right, n);
        drumSynth.render (left, right, n);
        return;
    }

    // One channel: the second side goes to a scratch buffer and is dropped. A block longer
    // than prepared for is rendered in pieces rather than growing the scratch buffer here.
    const int chunk = (int) monoScratch.size();
    for (int start = 0; start < n && chunk > 0; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        std::fill (monoScratch.begin(), monoScratch.begin() + length, 0.0f);
        melodySynth.render (left + start, monoScratch.data(), length);
        drumSynth.render (left + start, monoScratch.data(), length);
    }
}

void MoonwhisperProcessor::emitDrumHit (const HitResult& hit, int offset, int numSamples, juce::MidiBuffer& midi) noexcept
{
    if (hit.pad < 0 || hit.pad >= numDrumPads)
        return;

    // A taught hit only shows on the editor: no MIDI, no sound.
    if (! hit.taught)
    {
        const int note = truncated (params.padNotes[(size_t) hit.pad]);
        addMidi (midi, 0x99, note & 0x7F, std::min (hit.velocity & 0xFF, 127), offset);
        addMidi (midi, 0x89, note & 0x7F, 0, std::min (offset + 1, numSamples - 1));
        drumSynth.trigger (hit.pad, (float) hit.velocity / 127.0f);
    }
    lastHitPad.store (hit.pad);
    hitCount.fetch_add (1);
}

int MoonwhisperProcessor::heldMelodyNote() const noexcept
{
    return withTrackerInUse (*this, [] (const auto& tracker) { return tracker.getHeldNote(); });
}

void MoonwhisperProcessor::switchTracking (bool toSteady, juce::MidiBuffer& midi) noexcept
{
    // The note the old tracking holds is released; a bent wheel is centred, since the new
    // tracking starts from a centred wheel.
    const int held = heldMelodyNote();
    const int bend = withTrackerInUse (*this, [] (const auto& tracker) { return tracker.getLastBend(); });
    if (held >= 0)
        releaseMelodyNote (held, 0, midi);
    if (bend != 8192)
    {
        addMidi (midi, 0xE0, 0, 64, 0);
        melodySynth.setBend (0.0f);
    }
    melodyTracker.reset();
    melodyTracker.setLastBend (8192);
    steadyTracker.reset();
    steadyTracker.setLastBend (8192);
    currentNote.store (-1);
    steadyInUse = toSteady;
}

void MoonwhisperProcessor::melodyStep (float x, int offset, const TrackerSettings& settings,
                                       juce::MidiBuffer& midi) noexcept
{
    const PitchResult result = frontEnd.analyse (x);
    if (! result.valid)
        return;

    noteEvents.clear();
    withTrackerInUse (*this, [&] (auto& tracker) { tracker.step (result, settings, noteEvents); });

    for (const auto& event : noteEvents)
        playNoteEvent (event, settings.bendRange, melodySynth, [&] (uint8_t status, uint8_t data1, uint8_t data2) {
            addMidi (midi, status, data1, data2, offset);
        });

    currentNote.store (heldMelodyNote());
}
