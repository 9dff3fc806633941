#pragma once

#include "analysis/Decimator.h"
#include "analysis/DrumHitDetector.h"
#include "analysis/VoiceHitDetector.h"
#include "analysis/PitchDetector.h"
#include "analysis/PitchFrontEnd.h"
#include "core/plugin/DetachableTimer.h"
#include "core/shared/NoteEvent.h"
#include "core/shared/TrackerSettings.h"
#include "core/takes/TakeRecorder.h"
#include "core/tracking/MelodyTracker.h"
#include "core/tracking/SteadyTracker.h"
#include "sound/DrumSynth.h"
#include "sound/MelodySynth.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <vector>

// The plug-in's audio processor: buses, parameters, the melody analysis and the state
// the audio thread shares with the editor.
class MoonwhisperProcessor : public juce::AudioProcessor
{
public:
    MoonwhisperProcessor();
    ~MoonwhisperProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The XML document of a saved state block, or nothing when the block is not one.
    static std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Pad to learn from the next hits, 0..7; anything else stops teaching (-1).
    void setTeachPad (int pad) noexcept;

    // Message thread: the taught examples of one pad. Counting never waits; clearing waits
    // for the example list, never for the audio thread's block.
    int countPadExamples (int pad) const;
    void clearPadExamples (int pad);

    // Message thread: hands a loaded "BEATBOX_TRAINING" tree to the audio thread, which
    // rebuilds the training set from it at the start of a block. Room for all of its
    // examples is made first.
    void handOverTraining (const juce::ValueTree& training);

    // Message thread: keeps free room in the training set ahead of a teacher, so the audio
    // thread never has to allocate to store a taught hit. A timer calls it; code that runs
    // blocks without a message loop calls it between blocks.
    void reserveTrainingRoom();

    juce::AudioProcessorValueTreeState parameters;

    std::atomic<int> currentNote { -1 };
    std::atomic<int> lastHitPad { -1 };
    std::atomic<int> hitCount { 0 };
    std::atomic<float> inputPeak { 0.0f };

    std::atomic<int> teachPad { -1 };

    // Whether an audio input is open. A plug-in always has one; the standalone program says
    // so whenever its audio device changes (there may be no sound card, or no JACK server),
    // and the window then tells the user where to choose an input.
    void setAudioInputOpen (bool open) noexcept { audioInputOpen.store (open); }
    bool isAudioInputOpen() const noexcept { return audioInputOpen.load(); }

    // Read-only views for tests and tools.
    const MelodyTracker& getMelodyTracker() const noexcept { return melodyTracker; }
    const PitchDetector& getPitchDetector() const noexcept { return frontEnd.getDetector(); }
    const DrumHitDetector& getDrumDetector() const noexcept { return drumDetector; }
    const BeatboxClassifier& getClassifier() const noexcept { return drumDetector.classifier; }
    const VoiceHitDetector& getVoiceDetector() const noexcept { return voiceDetector; }

    // Teaching with the Voice ears from a whole take: the level (dB re full scale) of the
    // take's loudest hits, which the hit gate then measures from. NaN: none (live teaching).
    void setTeachReference (float levelDb) noexcept { teachReferenceDb.store (levelDb); }
    const MelodySynth& getMelodySynth() const noexcept { return melodySynth; }
    const DrumSynth& getDrumSynth() const noexcept { return drumSynth; }
    const Decimator& getAnalysisDecimator() const noexcept { return frontEnd.getDecimator(); }
    const SteadyTracker& getSteadyTracker() const noexcept { return steadyTracker; }
    bool isTrainingHandOverPending() const;

    // The melody parameters as the audio thread reads them at the start of a block.
    TrackerSettings readTrackerSettings() const noexcept;

    // "Steady" tracking is chosen (the "tracking" parameter).
    bool isSteadyTracking() const noexcept;

    // "Voice" drum ears are chosen (the "drumEars" parameter): the detector made for human
    // beatboxing rather than the Classic one.
    bool usesVoiceEars() const noexcept;

    // The latency the chosen tracking needs, in samples at the prepared rate: the Steady
    // tracker's look-ahead in Melody mode, otherwise 0.
    int latencyForTracking() const noexcept;

    // Message thread: moves what the audio thread wrote into the takes (a timer calls it;
    // code that runs blocks without a message loop calls it between blocks), and the takes,
    // the newest first. They live here, not in the window, so closing it loses none.
    void drainTakes();
    const TakeRecorder& getTakeRecorder() const noexcept { return takeRecorder; }
    // Message thread: what was queued so far ends the current take; the next note starts a
    // new one.
    void startNewTake();
    // Message thread: the takes of the processor this one replaces (the standalone program
    // makes a new processor to reset the state), kept after this one's own.
    void keepEarlierTakes (const TakeRecorder& earlier);
    uint32_t getDroppedTakeEvents() const noexcept { return takeQueue.getDropped(); }

    // Message thread: a take (0 the newest) as a Standard MIDI File at the host's tempo (120
    // bpm without one), Free mode's bend range when its bends need it. False when there is no
    // such take or the file cannot be written.
    bool writeTake (size_t index, const juce::File& file) const;

    // What writing every take into a folder did. A file already there under a take's name is
    // never replaced: when it holds that very take nothing is written (saving twice gives no
    // copies); otherwise it is kept and the take goes beside it under the first free name
    // ("... (2).mid"), listed in `keptBeside`.
    struct SavedTakes
    {
        struct Beside
        {
            juce::File kept, written;
        };
        bool complete = false;   // every take is in the folder
        int written = 0, alreadyThere = 0;
        std::vector<Beside> keptBeside;
        explicit operator bool() const noexcept { return complete; }
    };

    // Message thread: every take into `folder` (created if need be), each under its own name.
    SavedTakes writeAllTakes (const juce::File& folder) const;

    // A take (0 the newest) as the bytes of its Standard MIDI File; empty when there is none.
    juce::MemoryBlock takeFileBytes (size_t index) const;

    // The take's file name: "MOONWHISPER take 2026-12-14 21-05-33.mid".
    static juce::String takeFileName (const Take& take);

    // Message thread: the newest take written into a temporary file for a drag (the same file
    // while the take is unchanged); every such file goes when the processor does. An empty
    // File when there is no take.
    juce::File fileForDrag();

    // Message thread: tells the host the latency of the chosen tracking when it changed. A
    // timer calls it; so do prepareToPlay and a state load.
    void updateLatency();

private:
    struct ParameterRefs
    {
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* pitchMode = nullptr;
        std::atomic<float>* key = nullptr;
        std::atomic<float>* scale = nullptr;
        std::atomic<float>* gate = nullptr;
        std::atomic<float>* octave = nullptr;
        std::atomic<float>* sensitivity = nullptr;
        std::atomic<float>* bendRange = nullptr;
        std::atomic<float>* monitor = nullptr;
        std::array<std::atomic<float>*, 8> padNotes {};
        std::atomic<float>* internalSound = nullptr;
        std::atomic<float>* tracking = nullptr;
        std::atomic<float>* drumEars = nullptr;
    };

    void switchTracking (bool toSteady, juce::MidiBuffer& midi) noexcept;
    int heldMelodyNote() const noexcept;   // the note the tracking in use holds, -1 none

    // Calls fn with the real-time tracker in use (Live or Steady): both have the same shape.
    template <typename Self, typename Fn>
    static decltype (auto) withTrackerInUse (Self& self, Fn&& fn)
    {
        return self.steadyInUse ? fn (self.steadyTracker) : fn (self.melodyTracker);
    }

    void melodyStep (float x, int offset, const TrackerSettings& settings, juce::MidiBuffer& midi) noexcept;
    void releaseMelodyNote (int note, int offset, juce::MidiBuffer& midi) noexcept;
    void emitDrumHit (const HitResult& hit, int offset, int numSamples, juce::MidiBuffer& midi) noexcept;
    void renderBuiltInSound (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // The mono mix, and above 50 kHz a decimated copy of it (at 44.1 or 48 kHz), for both
    // detectors; the pitch detector's frames for the melody.
    PitchFrontEnd frontEnd;
    MelodyTracker melodyTracker;
    SteadyTracker steadyTracker;
    bool steadyInUse = false;   // audio thread: the tracking the last block ran
    DrumHitDetector drumDetector;
    VoiceHitDetector voiceDetector { drumDetector.classifier };   // the Voice ears, same examples
    bool voiceInUse = false;   // audio thread: the ears the last block ran
    std::atomic<float> teachReferenceDb { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<bool> audioInputOpen { true };
    MelodySynth melodySynth;
    DrumSynth drumSynth;
    std::vector<float> monoScratch;   // sized in prepareToPlay: the audio thread never grows it
    std::vector<NoteEvent> noteEvents;

    // Message thread: tells the host the latency and keeps room for taught examples.
    std::unique_ptr<DetachableTimer> upkeepTimer;

    // Every MIDI event the plug-in writes, queued for the takes (room for minutes of events
    // between two drains; allocated here, once, as the message thread may drain it while a
    // host prepares). The clock counts the audio processed, in seconds at the prepared rate.
    void queueTakeEvents (const juce::MidiBuffer& midi, int numSamples) noexcept;
    MidiEventQueue takeQueue { 16384 };
    TakeRecorder takeRecorder;
    juce::TemporaryFile dragFolder { "moonwhisper-takes" };
    std::atomic<double> hostBpm { 120.0 };
    double blockSampleRate = 44100.0;
    std::atomic<double> processedSeconds { 0.0 };   // written by the audio thread only

    // Guards pendingTraining and retrainPending only; the audio thread only try-locks it.
    juce::CriticalSection trainingLock;
    juce::ValueTree pendingTraining;
    bool retrainPending = false;

    // Resolved once in the constructor: the audio thread never looks parameters up by name.
    ParameterRefs params;

    // A note that was sounding when prepareToPlay reset the tracker; its note-off goes out
    // at the start of the next block, so the receiver is never left with a stuck note.
    int noteOffAfterPrepare = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MoonwhisperProcessor)
};
