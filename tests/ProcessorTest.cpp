/*
 * Checks the processor from the outside, as a host sees it: its identity, parameters and bus
 * layouts first, then the MIDI, audio and published values it produces for synthetic signals. The
 * signal tests build a ProcessorHarness, set parameters by raw value, run a tone or melody and
 * compare the returned records with exact notes, and in places exact sample positions. Several
 * tests run the same harness more than once, so the tracker state left by one run is the starting
 * point of the next and the order of the calls matters.
 */
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Keeps the order of the note-ons and drops their timing, so melodies can be compared as plain
// lists. The velocity is not looked at.
std::vector<int> noteOnNotes (const std::vector<MidiRecord>& records)
{
    std::vector<int> notes;
    for (const auto& r : onlyStatus (records, 0x90))
        notes.push_back (r.data1);
    return notes;
}

// Every note-on is followed by exactly one note-off of the same note before the next
// note-on (a monophonic line without stuck notes).
void expectBalanced (const std::vector<MidiRecord>& records)
{
    // -1 stands for silence, which is no MIDI note number, so a note-off that arrives before any
    // note-on also fails the comparison below.
    int sounding = -1;
    for (const auto& r : records)
    {
        if ((r.status & 0xF0) == 0x90)
        {
            EXPECT_EQ (sounding, -1) << "note-on " << r.data1 << " at " << r.position << " while " << sounding << " sounds";
            sounding = r.data1;
        }
        else if ((r.status & 0xF0) == 0x80)
        {
            EXPECT_EQ (sounding, r.data1) << "note-off " << r.data1 << " at " << r.position;
            sounding = -1;
        }
    }
    // Holds only if the signal ends in enough silence for the last note to be released within the
    // run.
    EXPECT_EQ (sounding, -1) << "a note is left sounding";
}
} // namespace

TEST (Processor, IdentityAndPrograms)
{
    MoonwhisperProcessor p;
    EXPECT_EQ (p.getName(), "MOONWHISPER");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    // Neither call may have an effect: the index stays 0 although 3 was asked for, and program 0
    // keeps the name checked below.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    // The single program is named (hosts list it as a preset); no other index has a name.
    EXPECT_EQ (p.getProgramName (0), "Default");
    for (int index : { -1, 1, 5 })
        EXPECT_EQ (p.getProgramName (index), "") << index;
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST (Processor, ParameterTableInHostOrder)
{
    struct Row { const char* id; const char* name; float defaultValue; float minimum; float maximum; int choices; };
    // The rows stand in the order the host sees, and row i is compared with parameter i, so a
    // parameter inserted in the middle shifts those after it and fails here. A choices value of 0
    // marks a parameter that is not checked as a choice list; for the others the maximum is the
    // number of choices less one.
    const Row rows[] = {
        { "mode", "Mode", 0, 0, 1, 2 },
        { "pitchMode", "Pitch Mode", 0, 0, 2, 3 },
        { "key", "Key", 0, 0, 11, 12 },
        { "scale", "Scale", 0, 0, 7, 8 },
        { "gate", "Gate", 0.012f, 0.001f, 0.08f, 0 },
        { "octave", "Octave", 0, -2, 2, 0 },
        { "sensitivity", "Drum Sensitivity", 0.5f, 0, 1, 0 },
        { "bendRange", "Bend Range", 0, 0, 2, 3 },
        { "monitor", "Monitor Input", 0, 0, 1, 0 },
        { "padNote0", "Kick Note", 36, 0, 127, 0 },
        { "padNote1", "Snare Note", 38, 0, 127, 0 },
        { "padNote2", "Hat Note", 42, 0, 127, 0 },
        { "padNote3", "Open Hat Note", 46, 0, 127, 0 },
        { "padNote4", "Tom Note", 41, 0, 127, 0 },
        { "padNote5", "Clap Note", 39, 0, 127, 0 },
        { "padNote6", "Crash Note", 49, 0, 127, 0 },
        { "padNote7", "Ride Note", 51, 0, 127, 0 },
        { "internalSound", "Built-in Sound", 1, 0, 1, 0 },
        { "tracking", "Tracking", 0, 0, 1, 2 },
        { "drumEars", "Drum Ears", 0, 0, 1, 2 },
    };

    MoonwhisperProcessor p;
    const auto& params = p.getParameters();
    // Stops the test on a wrong count, because the loop below indexes both lists up to 19.
    ASSERT_EQ (params.size(), 20);
    for (int i = 0; i < 20; ++i)
    {
        const auto& row = rows[i];
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), row.id) << i;
        EXPECT_EQ (param->getName (100), row.name) << row.id;
        // This is the value in the parameter's own units, not the 0 to 1 value of the host: the
        // snare note reads 38, not 38/127.
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (row.id)->load(), row.defaultValue) << row.id;
        EXPECT_FLOAT_EQ (param->getNormalisableRange().start, row.minimum) << row.id;
        EXPECT_FLOAT_EQ (param->getNormalisableRange().end, row.maximum) << row.id;
        EXPECT_EQ (param->getLabel(), "") << row.id;
        if (row.choices > 0)
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param);
            ASSERT_NE (choice, nullptr) << row.id;
            EXPECT_EQ (choice->choices.size(), row.choices) << row.id;
        }
    }

    // The order of the names matters as well as the names, since the raw value is an index into
    // the list: scale 5 is Pentatonic Major and bendRange 1 is 12, and tests below rely on both.
    auto* scale = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("scale"));
    EXPECT_EQ (scale->choices.joinIntoString ("|"),
               "Major|Natural Minor|Harmonic Minor|Dorian|Mixolydian|Pentatonic Major|Pentatonic Minor|Blues");
    auto* key = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("key"));
    EXPECT_EQ (key->choices.joinIntoString (" "), "C C# D D# E F F# G G# A A# B");
    auto* bend = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("bendRange"));
    EXPECT_EQ (bend->choices.joinIntoString (" "), "2 12 24");
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p.parameters.getParameter ("monitor")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (p.parameters.getParameter ("octave")), nullptr);

    auto gateRange = p.parameters.getParameter ("gate")->getNormalisableRange();
    EXPECT_FLOAT_EQ (gateRange.interval, 0.0001f);
    // A skew below 1 gives small values more of the control's travel: the middle of the range lies
    // at 0.5 to the power 0.4, about 0.76 of the way.
    EXPECT_FLOAT_EQ (gateRange.skew, 0.4f);
    EXPECT_EQ (p.parameters.state.getType().toString(), "PARAMS");
}

TEST (Processor, AcceptsMonoOrStereoOnEachSide)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },  { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), true },    { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::create5point1(), false }, { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false }, { Set::quadraphonic(), Set::stereo(), false },
    };
    MoonwhisperProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // A layout with no input bus at all is a different case from the disabled input bus in the
    // table, and it must be refused too.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (noInput));
}

TEST (Processor, TeachPadAcceptsOnlyPadIndices)
{
    MoonwhisperProcessor p;
    struct Case { int pad, stored; };
    // The order of the cases matters: 8 comes straight after the valid pad 0, so the stored -1
    // shows that an invalid index clears the earlier choice instead of leaving it in place.
    for (const auto& c : { Case { 7, 7 }, Case { 0, 0 }, Case { 8, -1 }, Case { -3, -1 }, Case { 3, 3 }, Case { -1, -1 } })
    {
        p.setTeachPad (c.pad);
        EXPECT_EQ (p.teachPad.load(), c.stored) << c.pad;
    }
}

TEST (Processor, SineOf440HzBecomesNote69)
{
    ProcessorHarness h;
    auto tone = testsignals::sine (440.0, 44100.0, 44100, 0.5f);
    // The silence after the tone gives the tracker time to release the note inside the run;
    // without it the second record would be missing.
    tone.resize (tone.size() + 8192, 0.0f);
    const auto records = h.run (tone);

    ASSERT_GE (records.size(), 2u);
    // The first analysis runs on the 1024th sample: block 1, offset 511.
    EXPECT_EQ (records[0].status, 0x90);
    EXPECT_EQ (records[0].data1, 69);
    EXPECT_EQ (records[0].data2, 127);
    EXPECT_EQ (records[0].position, 1023);
    EXPECT_EQ (records[0].offset, 511);
    EXPECT_EQ (records.size(), 2u);
    EXPECT_EQ (records[1].status, 0x80);
    EXPECT_EQ (records[1].data1, 69);
    EXPECT_EQ (records[1].data2, 0);
    EXPECT_EQ (h.processor.currentNote.load(), -1);
    // Analyses are 256 samples apart, counted from the first at 1023, so the note-off may only
    // fall on 1023 plus a multiple of 256, whatever the block borders are.
    EXPECT_EQ ((records[1].position - 1023) % 256, 0) << "events fall on analysis samples";
}

TEST (Processor, SungMelodySnapsToTheScaleInEveryBlockSize)
{
    // C pentatonic major: F (65) snaps to E, A# (70) to A.
    const std::vector<int> sung { 60, 62, 64, 67, -1, 65, -1, 70 };
    // The notes must not depend on how the host cuts the signal. 1 puts a border after each
    // sample, 441 is no multiple of the 256-sample analysis step, so the analyses drift through
    // the blocks, and 4096 holds many analyses in one block.
    for (int block : { 1, 64, 441, 512, 4096 })
    {
        ProcessorHarness h (44100.0, block);
        h.setParameter ("scale", 5);
        auto signal = testsignals::melody (sung, 44100.0, 0.3);
        signal.resize (signal.size() + 8192, 0.0f);
        const auto records = h.run (signal);
        // The -1 entries are rests and give no note. The other notes of the melody are already in
        // the scale and come out unchanged.
        EXPECT_EQ (noteOnNotes (records), (std::vector<int> { 60, 62, 64, 67, 64, 69 })) << "block " << block;
        expectBalanced (records);
        for (const auto& r : records)
            ASSERT_TRUE (r.offset >= 0 && r.offset < block);
    }

    ProcessorHarness chromatic;
    chromatic.setParameter ("pitchMode", 1);
    // The octave shift moves the notes down by 12, so 61 and 66 are expected as 49 and 54; neither
    // is snapped to a scale.
    chromatic.setParameter ("octave", -1);
    auto signal = testsignals::melody ({ 61, 66, -1 }, 44100.0, 0.3);
    EXPECT_EQ (noteOnNotes (chromatic.run (signal)), (std::vector<int> { 49, 54 }));
}

TEST (Processor, FreeModeWritesPitchWheelBytes)
{
    ProcessorHarness h;
    h.setParameter ("pitchMode", 2);
    h.setParameter ("bendRange", 1);   // 12 semitones
    // 3 semitones above A4 in a tone that then glides: the note stays, the wheel moves.
    auto signal = testsignals::sine (440.0 * std::pow (2.0, 0.3 / 12.0), 44100.0, 8192, 0.5f);
    const auto records = h.run (signal);
    ASSERT_GE (records.size(), 2u);
    // The wheel comes before the note-on at the same sample, so the note starts at its bent pitch
    // instead of jumping to it.
    EXPECT_EQ (records[0].status, 0xE0);
    // The wheel value has 14 bits, low seven first: data bytes 77 and 65 make 77 + 65 * 128 =
    // 8397.
    const int value = records[0].data1 | (records[0].data2 << 7);
    // 8192 is the centre and 12 semitones are the full swing. The tone lies 0.3 of a semitone
    // above A4, so the wheel should stand 204.8 above the centre, at about 8397.
    EXPECT_NEAR (value, 8192 + 8192 * 0.3 / 12.0, 3);
    EXPECT_EQ (records[1].status, 0x90);
    EXPECT_EQ (records[1].data1, 69);
    EXPECT_EQ (records[1].position, records[0].position);
}

TEST (Processor, SwitchingToDrumsReleasesTheSungNote)
{
    ProcessorHarness h;
    auto tone = testsignals::sine (440.0, 44100.0, 4096, 0.5f);
    auto held = h.run (tone);
    ASSERT_EQ (noteOnNotes (held), (std::vector<int> { 69 }));
    ASSERT_EQ (h.processor.currentNote.load(), 69);

    h.setParameter ("mode", 1);
    // The tone goes on through the switch, so it is the mode change and not silence that ends the
    // note. One block is run so that the release can be checked alone, at the block's first
    // sample.
    auto first = h.run (std::vector<float> (tone.begin(), tone.begin() + 512));
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0].status, 0x80);
    EXPECT_EQ (first[0].data1, 69);
    EXPECT_EQ (first[0].offset, 0);
    EXPECT_EQ (h.processor.currentNote.load(), -1);
    EXPECT_EQ (h.processor.getMelodyTracker().heldNote, -1);
    EXPECT_TRUE (h.run (tone).empty()) << "nothing more while in Drums mode";

    // Back in Melody mode the still-sounding voice starts a new note.
    h.setParameter ("mode", 0);
    EXPECT_EQ (noteOnNotes (h.run (tone)), (std::vector<int> { 69 }));
}

TEST (Processor, PrepareWhileANoteSoundsReleasesItInTheNextBlock)
{
    ProcessorHarness h;
    auto tone = testsignals::sine (440.0, 44100.0, 4096, 0.5f);
    ASSERT_EQ (noteOnNotes (h.run (tone)), (std::vector<int> { 69 }));

    h.processor.prepareToPlay (48000.0, 512);
    // The tracker forgets the note at once, but prepareToPlay has no MIDI buffer to write to, so
    // the note-off has to wait for a block.
    EXPECT_EQ (h.processor.getMelodyTracker().heldNote, -1);

    // An empty block keeps the release pending; the next real block sends it first.
    juce::AudioBuffer<float> empty (2, 0);
    EXPECT_TRUE (h.runBlock (empty).empty());
    auto records = h.run (std::vector<float> (512, 0.0f));
    ASSERT_EQ (records.size(), 1u);
    EXPECT_EQ (records[0].status, 0x80);
    EXPECT_EQ (records[0].data1, 69);
    EXPECT_EQ (records[0].offset, 0);
    // A second silent block shows that the pending release was cleared when it was sent.
    EXPECT_TRUE (h.run (std::vector<float> (512, 0.0f)).empty()) << "released once";
}

TEST (Processor, MonitorDecidesWhetherTheDryInputStays)
{
    for (bool monitor : { false, true })
    {
        ProcessorHarness h;
        h.setParameter ("monitor", monitor ? 1.0f : 0.0f);
        // With the built-in sound off, the output can hold only the dry input or silence, which
        // makes the exact comparison below possible.
        h.setParameter ("internalSound", 0.0f);
        auto tone = testsignals::sine (440.0, 44100.0, 2048, 0.5f);
        auto records = h.run (tone);
        EXPECT_EQ (noteOnNotes (records), (std::vector<int> { 69 })) << "MIDI regardless of monitor";
        // The harness's last block held samples 1536..2047 of the tone.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_FLOAT_EQ (h.scratch.getSample (ch, 100), monitor ? tone[1636] : 0.0f) << ch;
        // The peak describes the input, so it is about 0.5 even when the monitor is off and the
        // output is silent.
        EXPECT_NEAR (h.processor.inputPeak.load(), 0.5f, 0.01f);
    }
}

TEST (Processor, InputChannelsMixToMono)
{
    // Mono input bus with a stereo output: channel 1 is not input and must be ignored.
    ProcessorHarness mono (44100.0, 512, 1, 2);
    auto tone = testsignals::sine (440.0, 44100.0, 512, 0.4f);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.copyFrom (0, 0, tone.data(), 512);
    // The noise is louder than the tone, so if channel 1 leaked into the mix the peak would move
    // away from 0.4.
    auto hiss = testsignals::noise (512, 0.9f);
    buffer.copyFrom (1, 0, hiss.data(), 512);
    mono.runBlock (buffer);
    EXPECT_NEAR (mono.processor.inputPeak.load(), 0.4f, 1e-3f);

    // Stereo input in opposite phase cancels to silence.
    ProcessorHarness stereo;
    // The buffer is filled again because processBlock works in place and may have overwritten both
    // channels.
    buffer.copyFrom (0, 0, tone.data(), 512);
    buffer.copyFrom (1, 0, tone.data(), 512);
    buffer.applyGain (1, 0, 512, -1.0f);
    stereo.runBlock (buffer);
    EXPECT_EQ (stereo.processor.inputPeak.load(), 0.0f);

    // A block of zero samples publishes a peak of 0.
    stereo.processor.inputPeak.store (0.7f);
    juce::AudioBuffer<float> empty (2, 0);
    EXPECT_TRUE (stereo.runBlock (empty).empty());
    EXPECT_EQ (stereo.processor.inputPeak.load(), 0.0f);
}

TEST (Processor, HostileInputLeavesNoTraceAndTheDetectorsRecover)
{
    // Smaller than the least normal float, about 1.18e-38, so it is stored as a subnormal.
    const float denormal = 1.0e-41f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int mode : { 0, 1 })
    {
        ProcessorHarness h;
        h.setParameter ("monitor", 1.0f);
        h.setParameter ("mode", (float) mode);
        std::vector<float> garbage (8192);
        for (size_t i = 0; i < garbage.size(); ++i)
        {
            // The six values take turns sample by sample. The last is a full-scale square wave
            // that changes sign every 64 samples, so real signal energy is mixed with the invalid
            // values.
            const float choices[] = { nan, inf, -inf, denormal, -denormal, (i / 64) % 2 ? 1.0f : -1.0f };
            garbage[i] = choices[i % 6];
        }
        h.run (garbage);
        // scratch holds only the last block of the run, so this checks the output after the
        // detectors have taken in the garbage before it.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < h.scratch.getNumSamples(); ++i)
            {
                const float y = h.scratch.getSample (ch, i);
                uint32_t bits;
                // The bits are examined directly because a float comparison can treat a subnormal
                // as zero when the processor is set to flush them. A zero exponent with a nonzero
                // fraction is a subnormal: 1.0e-41f has exponent 0 and fraction 7136.
                std::memcpy (&bits, &y, 4);
                const uint32_t exponent = (bits >> 23) & 0xFF;
                ASSERT_TRUE (std::isfinite (y)) << "mode " << mode;
                ASSERT_TRUE (exponent != 0 || (bits & 0x7FFFFF) == 0) << "subnormal output, mode " << mode;
            }
        EXPECT_TRUE (std::isfinite (h.processor.inputPeak.load()));

        // Within a second of clean input the melody is heard again.
        h.setParameter ("mode", 0.0f);
        auto tone = testsignals::sine (440.0, 44100.0, 44100, 0.5f);
        // Exactly one note-on is allowed, so a stray note left over from the garbage fails as well
        // as a missing one.
        EXPECT_EQ (noteOnNotes (h.run (tone)), (std::vector<int> { 69 })) << "mode " << mode;
    }
}
