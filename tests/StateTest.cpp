/*
 * Checks that a processor's state, its parameters plus the examples taught to its drum pads,
 * survives a trip through a binary block of XML, and that damaged or odd blocks are handled. The
 * usual path is to set parameters or teach pads, save to a block, load that into a processor, then
 * save again and compare bytes or read values back. A loaded training set waits for the next audio
 * block to take it over, so the tests process audio before they count the classifier's examples.
 * Later tests load while audio runs and load states that lack a parameter.
 */
#include "ProcessorHarness.h"
#include "RealtimeProbe.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
constexpr double rate = 44100.0;

// Places one hit every 8820 samples (0.2 s) from sample 3000, with 4000 samples of tail. "kkk"
// puts thumps at 3000, 11820 and 20640 in a signal of 33460 samples. Any letter but 'k' gives a
// hiss. Each hit gets its own seed, so repeated letters are not identical sounds, yet the same
// arguments always ask for the same signal.
std::vector<float> hits (const std::string& kinds, uint32_t seed)
{
    std::vector<std::pair<int, std::vector<float>>> placed;
    for (size_t i = 0; i < kinds.size(); ++i)
        placed.emplace_back (3000 + (int) i * 8820, kinds[i] == 'k' ? testsignals::thump (rate, 0.6f, seed + (uint32_t) i)
                                                                     : testsignals::hiss (rate, 0.4f, seed + (uint32_t) i));
    return testsignals::placeHits (3000 + (int) kinds.size() * 8820 + 4000, placed);
}

juce::MemoryBlock save (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// A block around any text, well-formed or not.
juce::MemoryBlock rawBlock (const char* text)
{
    // The stored length leaves out the closing zero, but the last append copies length + 1 bytes
    // so that the zero is in the block, as in a block the processor saves.
    const auto length = (uint32_t) std::strlen (text);
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    block.append (&length, 4);
    block.append (text, length + 1);
    return block;
}

// The text must be well-formed: parseXML returns null otherwise and the result is dereferenced
// unchecked. Malformed input has to go through rawBlock.
juce::MemoryBlock blockOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// A harness in Drums mode with a couple of pads taught.
struct Taught
{
    ProcessorHarness h { rate, 512 };

    Taught()
    {
        // The parameters are set before any hit is run, because the mode and gate in force while
        // the audio is processed decide how the hits are heard.
        h.setParameter ("mode", 1);
        h.setParameter ("key", 7);
        h.setParameter ("gate", 0.03f);
        h.setParameter ("padNote2", 44);
        // A pad has to be chosen before its hits run. Pad 0 gets three examples and pad 2 gets
        // two, five in all, which later tests rely on; -1 ends the teaching so that further audio
        // adds none.
        h.processor.setTeachPad (0);
        h.run (hits ("kkk", 10));
        h.processor.setTeachPad (2);
        h.run (hits ("hh", 20));
        h.processor.setTeachPad (-1);
    }
};
} // namespace

TEST (State, SaveLoadSaveGivesTheSameBytes)
{
    Taught taught;
    const auto first = save (taught.h.processor);

    // Block layout: magic, length = size - 9, XML, trailing zero.
    ASSERT_GT (first.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*> (first.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (uint32_t) first.getSize() - 9);
    EXPECT_EQ (bytes[first.getSize() - 1], 0);

    auto xml = xmlOf (first);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    // Twenty parameters plus the training set, which comes last and so sits at index 20. A new
    // parameter changes both numbers, here and in the fresh processor's test.
    EXPECT_EQ (xml->getNumChildElements(), 21);
    EXPECT_EQ (xml->getChildElement (20)->getTagName(), "BEATBOX_TRAINING");
    // Three hits taught to pad 0 and two to pad 2.
    EXPECT_EQ (xml->getChildElement (20)->getNumChildElements(), 5);

    ProcessorHarness other (rate, 512);
    other.processor.setStateInformation (first.getData(), (int) first.getSize());
    EXPECT_EQ (save (other.processor), first) << "a loaded set is saved even before the audio thread takes it";
    // One block of silence lets the audio side take the loaded set without adding a hit of its
    // own. The save must be the same on either side of that step.
    other.run (std::vector<float> (512, 0.0f));
    EXPECT_EQ (save (other.processor), first);
    EXPECT_EQ (other.processor.countPadExamples (0), 3);
    EXPECT_EQ (other.processor.countPadExamples (2), 2);
    EXPECT_FLOAT_EQ (other.processor.parameters.getRawParameterValue ("key")->load(), 7.0f);
    EXPECT_FLOAT_EQ (other.processor.parameters.getRawParameterValue ("gate")->load(), 0.03f);
    EXPECT_FLOAT_EQ (other.processor.parameters.getRawParameterValue ("padNote2")->load(), 44.0f);

    // And it plays the same.
    const auto a = taught.h.run (hits ("khk", 70));
    // Both harnesses get the same samples, since the seed is the same. Only data1 is compared
    // below: positions count from each harness's own start, and the taught one has already run
    // much more audio.
    const auto b = other.run (hits ("khk", 70));
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ (a[i].data1, b[i].data1);
}

TEST (State, ALargeTrainingSetLoadsWholeAndSavesTheSameBytes)
{
    // A fresh state whose training child holds 5000 examples (their features need not come
    // from real hits to travel).
    MoonwhisperProcessor fresh;
    auto xml = xmlOf (save (fresh));
    ASSERT_NE (xml, nullptr);
    auto* training = xml->getChildByName ("BEATBOX_TRAINING");
    ASSERT_NE (training, nullptr);
    // A fixed seed keeps the features the same from run to run, so a failure can be repeated.
    juce::Random random (17);
    // A multiple of 8, so that dealing the examples out by i % 8 gives each pad exactly 625, the
    // number checked at the end.
    constexpr int total = 5000;
    for (int i = 0; i < total; ++i)
    {
        FeatureVector f;
        // Maps nextFloat's range of 0 up to 1 onto -10 up to 10, so negative values travel too:
        // 0.25 becomes -5.
        for (int k = 0; k < FeatureVector::size; ++k)
            f[k] = random.nextFloat() * 20.0f - 10.0f;
        auto* ex = training->createNewChildElement ("EX");
        ex->setAttribute ("pad", i % 8);
        ex->setAttribute ("f", BeatboxClassifier::encodeFeatures (f));
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    ProcessorHarness h (rate, 512);
    h.processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (save (h.processor), block) << "saved whole before the audio thread takes it over";

    // Allocated and cleared before the probe exists, so that the buffer's own memory is not
    // counted against processBlock.
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    {
        // The probe lives only in this scope, around the one call that takes over all 5000
        // examples. That call may neither allocate nor lock, however large the loaded set is.
        RealtimeProbe probe;
        h.processor.processBlock (buffer, h.midi);
        EXPECT_EQ (probe.allocations(), 0);
        EXPECT_EQ (probe.locks(), 0);
    }
    // A single block must finish the whole hand-over; the classifier is read only after that.
    EXPECT_FALSE (h.processor.isTrainingHandOverPending());
    EXPECT_EQ (h.processor.getClassifier().countExamples(), total);
    for (int pad = 0; pad < 8; ++pad)
        EXPECT_EQ (h.processor.countPadExamples (pad), total / 8) << pad;
    EXPECT_EQ (save (h.processor), block) << "and after: the same layout, every example bit for bit";
}

TEST (State, FreshProcessorSavesAnEmptyTrainingSetLast)
{
    MoonwhisperProcessor p;
    auto xml = xmlOf (save (p));
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 21);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (xml->getChildElement (i)->getTagName(), "PARAM");
    EXPECT_EQ (xml->getChildElement (20)->getTagName(), "BEATBOX_TRAINING");
    EXPECT_EQ (xml->getChildElement (20)->getNumChildElements(), 0);
    juce::StringArray ids;
    for (int i = 0; i < 20; ++i)
        ids.add (xml->getChildElement (i)->getStringAttribute ("id"));
    // Both lists are sorted, with case respected, so the test asks for the same set of ids and
    // does not depend on the order in which the state keeps them.
    ids.sort (false);
    juce::StringArray expected;
    // Every parameter must be a RangedAudioParameter; for any other kind the cast gives null and
    // the call on it would crash the test.
    for (auto* param : p.getParameters())
        expected.add (dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID());
    expected.sort (false);
    EXPECT_EQ (ids, expected);
}

TEST (State, BadBlocksChangeNothing)
{
    Taught taught;
    auto& p = taught.h.processor;
    const auto before = save (p);

    auto good = before;
    std::vector<juce::MemoryBlock> bad;
    bad.emplace_back();                                          // empty
    bad.emplace_back (good.getData(), 8);                        // header only
    bad.push_back (good);
    static_cast<char*> (bad.back().getData())[0] = 'X';          // wrong magic
    bad.push_back (good);
    juce::ByteOrder::littleEndianInt (bad.back().getData());
    std::memset (static_cast<char*> (bad.back().getData()) + 4, 0, 4);   // length 0
    bad.push_back (good);
    std::memset (static_cast<char*> (bad.back().getData()) + 4, 0xff, 4); // negative length
    // rawBlock gives this text a correct header, so only the XML itself is wrong and the parser
    // has to refuse it.
    bad.push_back (rawBlock ("<PARAMS><PARAM id=\"key\" value=\"2\"/>"));   // unclosed element
    bad.push_back (rawBlock ("<PAR AMS/>"));
    // The stored length is 16 while the text has 20 characters, so the parser is handed a cut-off
    // piece of it.
    const char garbage[] = "VC2!\x10\0\0\0<<<not xml at all>>>";
    bad.emplace_back (garbage, sizeof (garbage));
    // Text that is not UTF-8 (it once made the XML parser read past its end).
    const char notUtf8[] = "VC2!\x20\0\0\0<A><P x=\"1\"/>\xff\xff\xff\xff\xff\xff</A>";
    // Leaving out the array's closing zero makes the block end at the last character. The header
    // claims 32 bytes but only 23 follow, so reading has to stop at the block's size.
    bad.emplace_back (notUtf8, sizeof (notUtf8) - 1);

    for (size_t i = 0; i < bad.size(); ++i)
    {
        // All the blocks go into the same processor, followed each time by a null block and a
        // block of silence, so a training set queued by mistake would be taken over before the
        // save. Damage would also carry on to later rounds, so the lowest failing index names the
        // culprit.
        p.setStateInformation (bad[i].getData(), (int) bad[i].getSize());
        p.setStateInformation (nullptr, 0);
        taught.h.run (std::vector<float> (512, 0.0f));
        EXPECT_EQ (save (p), before) << "block " << i;
    }

    // A stored length longer than the data is cut to what is there.
    auto longer = blockOf ("<PARAMS><PARAM id=\"key\" value=\"3\"/></PARAMS>");
    juce::ByteOrder::littleEndianInt (longer.getData());
    const uint32_t huge = 1000000;
    std::memcpy (static_cast<char*> (longer.getData()) + 4, &huge, 4);
    p.setStateInformation (longer.getData(), (int) longer.getSize());
    // The taught key was 7, so reading 3 shows that the text was parsed in spite of the false
    // length.
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("key")->load(), 3.0f);
    taught.h.run (std::vector<float> (512, 0.0f));
    EXPECT_EQ (p.countPadExamples (0), 3) << "no training child: the taught pads stay";
}

TEST (State, ForeignRootAndTwoTrainingChildren)
{
    Taught taught;
    auto& p = taught.h.processor;
    // Written without the XML header because the text is spliced into the middle of another
    // document, where a declaration is not allowed. It holds the five taught examples.
    const auto training = p.getClassifier().createTrainingTree().createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    // A foreign root is adopted as the parameter state.
    p.setStateInformation (blockOf ("<OTHER><PARAM id=\"octave\" value=\"-1\"/></OTHER>").getData(),
                           (int) blockOf ("<OTHER><PARAM id=\"octave\" value=\"-1\"/></OTHER>").getSize());
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("octave")->load(), -1.0f);
    // The root's name is adopted along with its values, so it comes back in the next save.
    EXPECT_EQ (xmlOf (save (p))->getTagName(), "OTHER");

    // Two training children: the first is loaded; the second must not travel in the next save.
    const auto twoSets = blockOf ("<PARAMS><PARAM id=\"key\" value=\"5\"/>"
                                  "<BEATBOX_TRAINING/>" + training + "</PARAMS>");
    p.setStateInformation (twoSets.getData(), (int) twoSets.getSize());
    // The load only queues the empty set; until a block has run, the classifier may still hold the
    // five taught examples.
    taught.h.run (std::vector<float> (512, 0.0f));
    EXPECT_EQ (p.getClassifier().countExamples(), 0) << "the first (empty) set is the one loaded";
    EXPECT_TRUE (p.parameters.state.getChildWithName ("BEATBOX_TRAINING").isValid())
        << "the second stays in the parameter tree on load";

    const auto saved = xmlOf (save (p));
    int trainingChildren = 0;
    for (auto* child : saved->getChildIterator())
        trainingChildren += child->hasTagName ("BEATBOX_TRAINING") ? 1 : 0;
    EXPECT_EQ (trainingChildren, 1);
    // The last child is the training set, and it must be the empty one in use, not the five
    // examples left over in the parameter tree.
    EXPECT_EQ (saved->getChildElement (saved->getNumChildElements() - 1)->getNumChildElements(), 0);

    // So a reload restores the set that was in use, not the stale one.
    ProcessorHarness reloaded (rate, 512);
    const auto block = save (p);
    reloaded.processor.setStateInformation (block.getData(), (int) block.getSize());
    reloaded.run (std::vector<float> (512, 0.0f));
    EXPECT_EQ (reloaded.processor.getClassifier().countExamples(), 0);
}

TEST (State, ASavedStateReloadsTheSameWhateverCameBefore)
{
    // Children without a value, or with one a parameter cannot take, are saved as the values
    // actually in use, so the saved block does not depend on the processor's history.
    const auto odd = rawBlock ("<PARAMS><PARAM id=\"mode\"/><PARAM id=\"key\" value=\"junk\"/>"
                               "<PARAM id=\"modeX\" value=\"1\"/><PARAM id=\"gate\" value=\"0.02\" value=\"47\"/>"
                               "</PARAMS>");
    // The two processors start from different histories, key 7 here and key 4 below. The saves can
    // match only if the first one wrote real values in place of the missing and unusable ones.
    Taught first;
    first.h.processor.setStateInformation (odd.getData(), (int) odd.getSize());
    const auto a = save (first.h.processor);

    ProcessorHarness second (rate, 512);
    second.setParameter ("mode", 1);
    second.setParameter ("key", 4);
    second.processor.setStateInformation (a.getData(), (int) a.getSize());
    EXPECT_EQ (save (second.processor), a);
    EXPECT_FLOAT_EQ (second.processor.parameters.getRawParameterValue ("mode")->load(),
                     first.h.processor.parameters.getRawParameterValue ("mode")->load());
    EXPECT_FLOAT_EQ (second.processor.parameters.getRawParameterValue ("gate")->load(), 0.02f)
        << "a repeated attribute counts once, as first given";
}

TEST (State, HostileValuesDoNotBreakProcessing)
{
    ProcessorHarness h (rate, 512);
    const auto block = blockOf ("<PARAMS><PARAM id=\"key\" value=\"1e30\"/><PARAM id=\"gate\" value=\"nan\"/>"
                                "<PARAM id=\"octave\" value=\"-inf\"/><PARAM id=\"mode\" value=\"7\"/>"
                                "<PARAM id=\"bendRange\" value=\"inf\"/><PARAM id=\"pitchMode\" value=\"-3\"/>"
                                "<BEATBOX_TRAINING><EX pad=\"99\" f=\"-5.A\"/></BEATBOX_TRAINING></PARAMS>");
    h.processor.setStateInformation (block.getData(), (int) block.getSize());
    for (const auto* id : { "key", "gate", "octave", "mode", "bendRange", "pitchMode" })
    {
        // The limits come from the parameter itself, so the check still holds if a range is
        // changed. Both ends are allowed, since a value that is too large may be cut to the limit.
        auto* param = h.processor.parameters.getParameter (id);
        const float raw = h.processor.parameters.getRawParameterValue (id)->load();
        EXPECT_TRUE (std::isfinite (raw)) << id;
        EXPECT_GE (raw, param->getNormalisableRange().start) << id;
        EXPECT_LE (raw, param->getNormalisableRange().end) << id;
    }
    // Sixteen blocks of a tone run with the loaded values in force. The count afterwards shows
    // that the example with pad 99 was not kept.
    h.run (testsignals::sine (440.0, rate, 8192, 0.5f));
    EXPECT_EQ (h.processor.getClassifier().countExamples(), 0);
}

TEST (StateConcurrency, LoadsAndSavesWhileTheAudioThreadRuns)
{
    Taught taught;
    auto& p = taught.h.processor;
    // Both states are saved before the audio thread starts, so they are fixed blocks that the loop
    // can load again and again.
    const auto taughtState = save (p);
    MoonwhisperProcessor fresh;
    const auto emptyState = save (fresh);

    std::atomic<bool> stop { false };
    const auto signal = hits ("khkhkh", 40);
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        int round = 0;
        while (! stop.load())
        {
            // Every fourth pass teaches pad 1, starting with the first, and the others teach
            // nothing. The audio side therefore changes the training set while the other thread
            // replaces and saves it.
            p.setTeachPad (round++ % 4 == 0 ? 1 : -1);
            // Only whole blocks are played: 117 of them from 59920 samples, leaving out the last
            // 16. Testing the flag here too lets the thread stop within a block and not only at
            // the end of a pass.
            for (size_t pos = 0; pos + 512 <= signal.size() && ! stop.load(); pos += 512)
            {
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, signal.data() + pos, 512);
                p.processBlock (buffer, midi);
            }
        }
    });

    const auto deadline = juce::Time::getMillisecondCounter() + 1000;
    int loads = 0;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // Even rounds load the empty state and odd rounds the taught one, so consecutive loads
        // differ.
        const auto& state = (loads++ % 2) ? taughtState : emptyState;
        p.setStateInformation (state.getData(), (int) state.getSize());
        const auto saved = save (p);
        auto xml = xmlOf (saved);
        ASSERT_NE (xml, nullptr);
        auto* training = xml->getChildByName ("BEATBOX_TRAINING");
        ASSERT_NE (training, nullptr);
        // The number of examples is not checked, because the audio thread may have taught some
        // since the load. What must hold at any moment is that each saved example has a feature
        // string that starts as expected.
        for (auto* ex : training->getChildIterator())
            ASSERT_TRUE (ex->getStringAttribute ("f").startsWith ("72."));
    }
    stop = true;
    // The thread uses the processor, the signal and the flag by reference, so it must have ended
    // before these go out of scope.
    audio.join();
    // Guards against a run so slow that the two threads hardly overlapped.
    EXPECT_GT (loads, 5);
}

// A state saved before "tracking" existed loads as Live, whatever was chosen before the load.
TEST (State, StatesWithoutTrackingLoadAsLive)
{
    ProcessorHarness source (rate, 512);
    source.setParameter ("key", 5);
    auto xml = xmlOf (save (source.processor));
    ASSERT_NE (xml, nullptr);
    for (auto* child = xml->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (child->getStringAttribute ("id") == "tracking")
        {
            // Passing true deletes the child, so the loop has to end here; going on would call
            // getNextElement on freed memory.
            xml->removeChildElement (child, true);
            break;
        }
    juce::MemoryBlock old;
    juce::AudioProcessor::copyXmlToBinary (*xml, old);

    ProcessorHarness target (rate, 512);
    target.setParameter ("tracking", 1);
    // Confirms that the setting was really on, since otherwise the check after the load would pass
    // without proving anything.
    ASSERT_TRUE (target.processor.isSteadyTracking());
    target.processor.setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_FALSE (target.processor.isSteadyTracking());
    // The key shows that the older state was loaded and not simply refused.
    EXPECT_FLOAT_EQ (target.processor.parameters.getRawParameterValue ("key")->load(), 5.0f);

    // A state that has it keeps it.
    target.setParameter ("tracking", 1);
    const auto withSteady = save (target.processor);
    ProcessorHarness again (rate, 512);
    again.processor.setStateInformation (withSteady.getData(), (int) withSteady.getSize());
    EXPECT_TRUE (again.processor.isSteadyTracking());
}

// A state saved before "drumEars" existed loads as Classic, whatever was chosen before the
// load, and keeps the rest of what it holds (here Steady tracking); one that has it keeps it.
TEST (State, StatesWithoutDrumEarsLoadAsClassic)
{
    ProcessorHarness source (rate, 512);
    source.setParameter ("tracking", 1);
    source.setParameter ("drumEars", 1);
    auto xml = xmlOf (save (source.processor));
    ASSERT_NE (xml, nullptr);
    auto* drumEars = xml->getChildByAttribute ("id", "drumEars");
    ASSERT_NE (drumEars, nullptr);
    xml->removeChildElement (drumEars, true);
    juce::MemoryBlock old;
    juce::AudioProcessor::copyXmlToBinary (*xml, old);

    ProcessorHarness target (rate, 512);
    target.setParameter ("drumEars", 1);
    ASSERT_TRUE (target.processor.usesVoiceEars());
    target.processor.setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_FALSE (target.processor.usesVoiceEars());
    // The target never had Steady tracking set by hand, so it can only have come from the loaded
    // state.
    EXPECT_TRUE (target.processor.isSteadyTracking());

    // Only the XML copy lost its drumEars child; the source processor still has the setting, so a
    // new save from it includes the parameter.
    const auto withVoice = save (source.processor);
    target.processor.setStateInformation (withVoice.getData(), (int) withVoice.getSize());
    EXPECT_TRUE (target.processor.usesVoiceEars());
}
