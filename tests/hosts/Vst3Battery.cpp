// A validator battery for the built VST3 module, run through JUCE's own VST3 hosting the way
// a host would: scan, instantiate, process at many rates and block sizes, automate, save and
// restore, open the editor, and feed it input no host should send.
//
// Environment: MOONWHISPER_VST3 (the .vst3 bundle), MOONWHISPER_SEEDS (a folder of saved
// states, taught.state among them). Needs a display for the editor (xvfb-run).

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{
// Filled once by main after the scan and read by each instantiate() call. It returns a reference
// so that main can assign to it.
juce::PluginDescription& description()
{
    static juce::PluginDescription d;
    return d;
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description(), rate, block, error);
    // EXPECT and not ASSERT, because a googletest ASSERT cannot be used in a function that returns
    // a value. Callers therefore test the pointer themselves before using it.
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// The saved block of a processor with taught pads, wrapped the way JUCE's VST3 hosting keeps a
// plug-in's state (the component's block in base 64 inside a small XML document).
juce::MemoryBlock taughtState()
{
    juce::MemoryBlock block;
    juce::File (juce::SystemStats::getEnvironmentVariable ("MOONWHISPER_SEEDS", {}))
        .getChildFile ("taught.state")
        .loadFileAsData (block);
    // A missing or empty seed file gives an empty block, which callers can recognise by its size.
    if (block.isEmpty())
        return {};
    juce::XmlElement state ("VST3PluginState");
    // MemoryBlock writes its own base 64 form, with the byte count and a dot in front, and JUCE's
    // hosting reads the same form back; a standard base 64 string would not do here.
    state.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary (state, hosted);
    return hosted;
}

// Parameters are found by name: a VST3 host sees numeric parameter IDs.
void setRaw (juce::AudioPluginInstance& p, const juce::String& name, float normalised)
{
    // The value is normalised to 0..1 whatever the parameter's own range: for "Tracking", 0 is
    // Live and 1 is Steady. The name must match exactly, and a name that matches nothing fails the
    // test, so a renamed parameter cannot turn a test into one that changes nothing.
    bool found = false;
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
        {
            param->setValueNotifyingHost (normalised);
            found = true;
        }
    EXPECT_TRUE (found) << name;
}

// Signals: noise, a sung-like tone with vibrato, beatbox-like bursts.
std::vector<float> signal (int kind, double rate, int length)
{
    std::vector<float> s ((size_t) length);
    // The fixed seed makes the noise the same in each run, so a failure can be repeated.
    uint32_t seed = 99;
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        // Unsigned overflow wraps modulo 2^32, which this generator relies on.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits run from 0 to 16777215; dividing by 2^23 and subtracting 1 maps them to
        // -1 up to just under 1, so 8388608 becomes 0.
        const float white = (float) (seed >> 8) / 8388608.0f - 1.0f;
        const double t = i / rate;
        if (kind == 0)
            s[(size_t) i] = 0.3f * white;
        else if (kind == 1)
        {
            // The phase is summed step by step because the frequency moves; computing it from t
            // directly would bend the pitch wrongly. The vibrato is 0.3 semitones each way, about
            // 216 to 224 Hz.
            phase += 2.0 * juce::MathConstants<double>::pi * 220.0 * std::pow (2.0, 0.3 * std::sin (5.0 * t) / 12.0) / rate;
            s[(size_t) i] = (float) (0.3 * std::sin (phase) + 0.1 * std::sin (2.0 * phase));
        }
        else
        {
            // Time since the current burst began; a new one starts every 0.15 s, and by then the
            // last has faded to about 0.25 percent.
            const double local = std::fmod (t, 0.15);
            const double env = std::exp (-local * 40.0);
            // Even bursts are a 60 Hz thump and odd ones are noise. At 48000 Hz a burst lasts 7200
            // samples, so samples 0 to 7199 are a thump and 7200 to 14399 are noise.
            s[(size_t) i] = (float) (env * ((i / (int) (0.15 * rate)) % 2 ? 0.5 * white : 0.7 * std::sin (2.0 * 3.14159 * 60.0 * local)));
        }
    }
    return s;
}

// Holds what any output block must satisfy and counts the notes heard. A failed ASSERT leaves
// check() but not its caller, so play() asks for fatal failures after each block.
struct Checker
{
    int notesOn = 0;

    void check (const juce::AudioBuffer<float>& buffer, int n, const juce::MidiBuffer& midi, const std::string& where)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float y = buffer.getSample (ch, i);
                uint32_t bits;
                // The bits are examined directly, so the result does not depend on a processor
                // mode that treats subnormals as zero.
                std::memcpy (&bits, &y, 4);
                const uint32_t exponent = (bits >> 23) & 0xFF;
                ASSERT_TRUE (std::isfinite (y)) << where;
                // An exponent of 0 with a non-zero fraction is a subnormal number; zero itself, of
                // either sign, passes.
                ASSERT_TRUE (exponent != 0 || (bits & 0x7FFFFF) == 0) << "subnormal output " << where;
                // 8.0 is about 18 dB over full scale: loud output passes, but a runaway filter or
                // gain does not.
                ASSERT_LT (std::fabs (y), 8.0f) << where;
            }
        int last = 0;
        for (const auto metadata : midi)
        {
            // Events must be in time order, and since last starts at 0, the first one cannot be
            // negative either.
            ASSERT_GE (metadata.samplePosition, last) << where;
            // Positions must lie inside the block; jmax still allows position 0 when the block is
            // empty.
            ASSERT_LT (metadata.samplePosition, juce::jmax (1, n)) << where;
            last = metadata.samplePosition;
            const auto m = metadata.getMessage();
            ASSERT_TRUE (m.isNoteOn() || m.isNoteOff() || m.isPitchWheel()) << where;
            ASSERT_TRUE (m.getChannel() == 1 || m.getChannel() == 10) << where;
            // Byte 0 is the status byte, whose top bit is set; the data bytes after it must stay
            // below 128.
            for (int b = 1; b < metadata.numBytes; ++b)
                ASSERT_LT (metadata.data[b], 128) << where;
            // JUCE's isNoteOn() is false for velocity 0, so such a message counts as a note-off.
            notesOn += m.isNoteOn() ? 1 : 0;
        }
    }
};

// Processes `input` in blocks (size 0 = random sizes up to maxBlock).
Checker play (juce::AudioPluginInstance& p, const std::vector<float>& input, int blockSize, int maxBlock,
              const std::string& where, const std::function<void (int)>& beforeBlock = {})
{
    Checker checker;
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    // A fixed seed, so the random block sizes repeat from run to run.
    juce::Random random (7);
    int block = 0;
    for (size_t pos = 0; pos < input.size();)
    {
        // A random size lies between 1 and maxBlock. The last block is cut to what is left: 4410
        // samples in blocks of 512 make eight full blocks and one of 314.
        const int n = (int) juce::jmin ((size_t) (blockSize > 0 ? blockSize : 1 + random.nextInt (maxBlock)), input.size() - pos);
        // The callback gets the block's index, counted from 0, and runs before the input is copied
        // in.
        if (beforeBlock)
            beforeBlock (block++);
        // The last argument keeps the memory allocated for maxBlock, so changing sizes does not
        // reallocate. The old contents are not kept, which is fine because both channels are
        // filled next.
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + pos, n);
        // The same buffer carries MIDI in and out, so the last block's events must go before the
        // next call.
        midi.clear();
        p.processBlock (buffer, midi);
        checker.check (buffer, n, midi, where);
        // Stops at the first bad block, so one fault is not reported again for each block that
        // follows.
        if (::testing::Test::HasFatalFailure())
            break;
        pos += (size_t) n;
    }
    return checker;
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

TEST (Vst3, ScanAndInfo)
{
    EXPECT_EQ (description().name, "MOONWHISPER");
    EXPECT_EQ (description().manufacturerName, "Hazeharbor");
    EXPECT_EQ (description().version, "0.1.0");
    EXPECT_EQ (description().category, "Fx|Tools");
    EXPECT_FALSE (description().isInstrument);
    EXPECT_EQ (description().numInputChannels, 2);
    EXPECT_EQ (description().numOutputChannels, 2);

    auto p = instantiate (44100.0, 512);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "MOONWHISPER");
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_TRUE (p->producesMidi());
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    // One program: JUCE's VST3 wrapper lists it, but adds a program-change parameter (which
    // JUCE's hosting side needs to see programs) only for more than one.
    EXPECT_LE (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getBusCount (true), 1);
    EXPECT_EQ (p->getBusCount (false), 1);

    // The twenty parameters in order, plus the bypass switch JUCE's VST3 wrapper adds.
    juce::StringArray names;
    for (auto* param : p->getParameters())
        names.add (param->getName (100));
    const juce::StringArray expected { "Mode", "Pitch Mode", "Key", "Scale", "Gate", "Octave", "Drum Sensitivity",
                                       "Bend Range", "Monitor Input", "Kick Note", "Snare Note", "Hat Note",
                                       "Open Hat Note", "Tom Note", "Clap Note", "Crash Note", "Ride Note",
                                       "Built-in Sound", "Tracking", "Drum Ears" };
    // The twenty names are compared by position, so moving a parameter fails as well as renaming
    // it. The bypass switch is covered by the count alone.
    ASSERT_EQ (names.size(), 21) << names.joinIntoString (", ").toStdString();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (names[i], expected[i]);
}

// Choosing Steady tells the host a latency below 60 ms; going back to Live takes it away.
TEST (Vst3, SteadyTrackingReportsItsLatency)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        auto p = instantiate (rate, 512);
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (rate, 512);
        EXPECT_EQ (p->getLatencySamples(), 0);
        setRaw (*p, "Tracking", 1.0f);
        // Lets the message loop run for 300 ms so that the change can reach the host side; this
        // thread is the message thread, so nothing is delivered unless it pumps.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        // 2406 samples at 44100 Hz are about 54.6 ms, and 4812 at 96000 Hz about 50.1 ms.
        EXPECT_EQ (p->getLatencySamples(), rate == 44100.0 ? 2406 : 4812) << rate;
        setRaw (*p, "Tracking", 0.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        EXPECT_EQ (p->getLatencySamples(), 0) << rate;
    }
}

TEST (Vst3, OpensColdAndWarm)
{
    // The first round loads the plug-in cold; later rounds open it again after both instances have
    // gone. The two live side by side at different rates, and b is destroyed without
    // releaseResources, as a careless host might do.
    for (int round = 0; round < 3; ++round)
    {
        auto a = instantiate (48000.0, 256);
        auto b = instantiate (44100.0, 512);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        a->prepareToPlay (48000.0, 256);
        b->prepareToPlay (44100.0, 512);
        a->releaseResources();
    }
}

TEST (Vst3, ProcessesAtEveryRateAndBlockSize)
{
    const auto taught = taughtState();
    // Asserted up front, since with an empty state the rest would run without the taught pads.
    ASSERT_GT (taught.getSize(), 0u) << "MOONWHISPER_SEEDS must hold taught.state";
    for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
    {
        // Notes heard at this rate: sung-like tone (Live and Steady), beatbox-like bursts.
        int melodyNotes = 0, drumNotes = 0, steadyNotes = 0;
        // Size 0 asks play() for random sizes up to 1024. The note counts add up over all eight
        // entries, so they show that a rate works, not that each block size heard something.
        for (int block : { 1, 2, 64, 441, 512, 1024, 4096, 0 })
        {
            const int maxBlock = block > 0 ? block : 1024;
            auto p = instantiate (rate, maxBlock);
            ASSERT_NE (p, nullptr);
            // The state goes in before prepareToPlay, the order in which a host restores a
            // project.
            p->setStateInformation (taught.getData(), (int) taught.getSize());
            p->prepareToPlay (rate, maxBlock);
            // Blocks of one or two samples need a call for each, so their signal is cut short:
            // 2400 samples at 48000 Hz against 14400 for the others.
            const int length = (int) (rate * (block <= 2 ? 0.05 : 0.3));
            for (int kind = 0; kind < 3; ++kind)
            {
                setRaw (*p, "Mode", kind == 2 ? 1.0f : 0.0f);
                const auto where = "rate " + std::to_string (rate) + " block " + std::to_string (block) + " signal " + std::to_string (kind);
                // Notes triggered by the noise are not counted, because whether noise triggers any
                // proves nothing; for that signal the output checks are what matters.
                const int heard = play (*p, signal (kind, rate, length), block, maxBlock, where).notesOn;
                (kind == 2 ? drumNotes : melodyNotes) += kind == 0 ? 0 : heard;
                // play() has already stopped, but these loops would go on with the next signal
                // unless the test returns here.
                if (HasFatalFailure())
                    return;
            }
            // The last signal left the mode at drums, so it is put back before Steady tracking is
            // tried with the tone.
            setRaw (*p, "Mode", 0.0f);
            setRaw (*p, "Tracking", 1.0f);
            steadyNotes += play (*p, signal (1, rate, length), block, maxBlock, "steady, " + std::to_string (rate)).notesOn;
            setRaw (*p, "Tracking", 0.0f);
            if (HasFatalFailure())
                return;
            p->releaseResources();
        }
        // Every rate hears the tone and the bursts, not only survives them.
        EXPECT_GT (melodyNotes, 0) << "no melody notes at " << rate << " Hz";
        EXPECT_GT (drumNotes, 0) << "no drum notes at " << rate << " Hz";
        EXPECT_GT (steadyNotes, 0) << "no Steady melody notes at " << rate << " Hz";
    }
}

TEST (Vst3, AutomationAndParameterTexts)
{
    auto p = instantiate (44100.0, 512);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (44100.0, 512);
    juce::Random random (11);
    auto& params = p->getParameters();
    // The instance was prepared for 512 samples but gets 32, so all parameters, the bypass
    // included, jump to random values about 2757 times in two seconds. play() checks the output
    // throughout.
    play (*p, signal (1, 44100.0, 44100 * 2), 32, 32, "automation", [&] (int)
    {
        for (auto* param : params)
            param->setValueNotifyingHost (random.nextFloat());
    });

    for (auto* param : params)
    {
        for (float v : { 0.0f, 0.25f, 0.5f, 0.77f, 1.0f })
        {
            const auto text = param->getText (v, 100);
            const float back = param->getValueForText (text);
            // Texts are compared, not values, because a text may be rounded or cover a whole
            // range: on a two-way switch, 0 and 0.25 share a text and come back as one value.
            EXPECT_EQ (param->getText (back, 100), text) << param->getName (100) << " at " << v;
        }
    }
}

TEST (Vst3, StateRoundTripsAndLoadsFromAnotherThread)
{
    auto p = instantiate (44100.0, 512);
    ASSERT_NE (p, nullptr);
    const auto taught = taughtState();
    p->setStateInformation (taught.getData(), (int) taught.getSize());
    p->prepareToPlay (44100.0, 512);
    // Audio runs before the state is read back, so the processor has a chance to take over what
    // was loaded.
    play (*p, signal (2, 44100.0, 4410), 512, 512, "take over");
    // The plug-in's own output is the reference, not the seed file, whose bytes may legitimately
    // differ.
    const auto saved = stateOf (*p);

    juce::Random random (5);
    for (auto* param : p->getParameters())
        param->setValueNotifyingHost (random.nextFloat());
    // Proves that the randomising changed something; otherwise the comparison after the reload
    // could pass without any restoring.
    EXPECT_NE (stateOf (*p), saved);
    p->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (stateOf (*p), saved) << "get, randomise, set, get gives the same bytes";

    // Loads from a background thread while audio runs on another and the editor is open.
    std::atomic<bool> stop { false };
    std::atomic<int> finished { 0 };
    std::thread loader ([&]
    {
        int i = 0;
        while (! stop.load())
        {
            // Alternates between the two states, starting with the taught one, so that each load
            // really replaces something.
            const auto& state = (i++ % 2) ? saved : taught;
            p->setStateInformation (state.getData(), (int) state.getSize());   // takes the message lock
        }
        ++finished;
    });
    std::thread audio ([&]
    {
        const auto input = signal (2, 44100.0, 44100);
        while (! stop.load())
            play (*p, input, 512, 512, "while loading");
        ++finished;
    });
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    stop = true;
    // Joining at once could hang: the loader would wait for the message lock while this thread
    // waited for the loader. Pumping lets it finish its last load, and each thread counts itself
    // as finished just before it ends.
    while (finished.load() < 2)   // the loader may be waiting for this thread's message lock
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    loader.join();
    audio.join();
    if (editor != nullptr)
    {
        // The processor must hear of the editor's end while the editor still exists, so this comes
        // before the reset.
        p->editorBeingDeleted (editor.get());
        editor.reset();
    }
}

TEST (Vst3, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool ok; };
    const Case cases[] = { { Set::mono(), Set::mono(), true },   { Set::mono(), Set::stereo(), true },
                           { Set::stereo(), Set::mono(), true }, { Set::stereo(), Set::stereo(), true },
                           { Set::stereo(), Set::create5point1(), false }, { Set::quadraphonic(), Set::stereo(), false } };
    for (const auto& c : cases)
    {
        // A new instance per layout, so the layout is set before anything is prepared and no case
        // inherits the one before.
        auto p = instantiate (44100.0, 512);
        ASSERT_NE (p, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p->setBusesLayout (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
        // For refused layouts the refusal is the whole test.
        if (! c.ok)
            continue;
        p->prepareToPlay (44100.0, 512);
        // Processing is in place, so the buffer needs the larger of the two channel counts: mono
        // to stereo needs 2.
        juce::AudioBuffer<float> buffer (juce::jmax (c.in.size(), c.out.size()), 512);
        const auto tone = signal (1, 44100.0, 512);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, tone.data(), 512);
        juce::MidiBuffer midi;
        // The buffer is not refilled, so each call processes the output of the one before; the
        // result of the eighth is checked.
        for (int i = 0; i < 8; ++i)
            p->processBlock (buffer, midi);
        Checker().check (buffer, 512, midi, c.out.getDescription().toStdString());
    }
}

TEST (Vst3, EditorOpensAndClosesWhileAudioRuns)
{
    auto p = instantiate (44100.0, 256);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (44100.0, 256);
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        const auto input = signal (1, 44100.0, 44100);
        while (! stop.load())
            play (*p, input, 256, 256, "editor");
    });
    // Ten rounds of 80 ms each open and close the editor while the other thread keeps processing.
    for (int i = 0; i < 10; ++i)
    {
        // The plug-in's view is created and destroyed; it is not put on a screen, because two
        // copies of JUCE sharing one X connection's error handler is a trap of its own.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (80);
        // Tells the processor first; the unique_ptr then deletes the editor at the end of the
        // round.
        p->editorBeingDeleted (editor.get());
    }
    stop = true;
    // The audio thread only plays blocks, so a plain join is enough here. It must end before p is
    // destroyed.
    audio.join();
}

TEST (Vst3, HostileInputThenRecovery)
{
    // Both modes are tried, each with its own instance, since each listens for a different kind of
    // input.
    for (int mode : { 0, 1 })
    {
        auto p = instantiate (44100.0, 512);
        ASSERT_NE (p, nullptr);
        const auto taught = taughtState();
        p->setStateInformation (taught.getData(), (int) taught.getSize());
        setRaw (*p, "Monitor Input", 1.0f);
        setRaw (*p, "Mode", (float) mode);
        p->prepareToPlay (44100.0, 512);

        std::vector<float> garbage (44100);
        const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), 1.0e-41f, 1.0f, -1.0f };
        // The first half second cycles through the six values, two of them infinities and one a
        // subnormal. The second half flips sign every 50 samples, a 441 Hz square wave.
        for (size_t i = 0; i < garbage.size(); ++i)
            garbage[i] = i < 22050 ? values[i % 6] : ((i / 50) % 2 ? 1.0f : -1.0f);   // then a full-scale square
        // The usual output rules still hold here: whatever goes in, the output must be finite,
        // free of subnormals and below 8.
        play (*p, garbage, 512, 512, "garbage mode " + std::to_string (mode));

        // A second of clean input is heard.
        const auto clean = play (*p, signal (mode == 0 ? 1 : 2, 44100.0, 44100), 512, 512, "recovery");
        EXPECT_GT (clean.notesOn, 0) << "mode " << mode;
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Makes this thread JUCE's message thread and must outlive the tests, which create editors and
    // pump the message loop.
    juce::ScopedJuceInitialiser_GUI juce;

    const juce::String path = juce::SystemStats::getEnvironmentVariable ("MOONWHISPER_VST3", {});
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, path);
    // Exactly one plug-in is expected; with none or several there is no single description to
    // test, so the program ends before any test runs.
    if (found.size() != 1)
    {
        std::cerr << "cannot scan '" << path << "': " << found.size() << " plug-ins found" << std::endl;
        return 1;
    }
    description() = *found[0];
    return RUN_ALL_TESTS();
}
