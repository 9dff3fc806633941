// Writes a seed corpus of real saved states for the state fuzzer: a fresh processor, one
// with taught pads and non-default parameters, one whose training set has a malformed
// example, one with two training sets and one with a foreign root.

#include "core/plugin/MoonwhisperProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
void write (const juce::File& folder, const char* name, const juce::MemoryBlock& block)
{
    folder.getChildFile (name).replaceWithData (block.getData(), block.getSize());
}

juce::MemoryBlock stateOf (MoonwhisperProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Wraps the text in JUCE's binary form, the one getXmlFromBinary unpacks. The text must be
// well-formed XML, since the parse result is dereferenced at once.
juce::MemoryBlock blockFromXml (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
    return block;
}

// Decaying bursts: low and bright ones alternate.
std::vector<float> hits()
{
    // One second at 44100 Hz. The last burst ends at 2000 + 4 * 8000 + 4000 = 38000, inside the
    // buffer.
    std::vector<float> s (44100, 0.0f);
    // A fixed start value and wrapping unsigned arithmetic give the same noise on every run.
    uint32_t noise = 7;
    for (int h = 0; h < 5; ++h)
        for (int i = 0; i < 4000; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const float decay = std::exp (-(float) i / 800.0f);
            // Odd bursts are noise, the top 24 bits scaled to -1..1; even ones are a 60 Hz sine.
            const float tone = h % 2 ? ((float) (noise >> 8) / 8388608.0f - 1.0f) * 0.4f
                                     : 0.7f * std::sin (2.0f * 3.14159265f * 60.0f * (float) i / 44100.0f);
            s[(size_t) (2000 + h * 8000 + i)] = tone * decay;
        }
    return s;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make-state-seeds FOLDER\n";
        return 2;
    }
    // Declared before the processors so that JUCE is running when they are made and until they are
    // destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    MoonwhisperProcessor fresh;
    write (folder, "fresh.state", stateOf (fresh));

    // Steady tracking chosen, everything else at its default.
    MoonwhisperProcessor steady;
    // Takes a normalised value, so 1 is the top of the parameter's range.
    steady.parameters.getParameter ("tracking")->setValueNotifyingHost (1.0f);
    write (folder, "steady.state", stateOf (steady));

    MoonwhisperProcessor taught;
    taught.setRateAndBufferSizeDetails (44100.0, 512);
    taught.prepareToPlay (44100.0, 512);
    auto set = [&taught] (const char* id, float raw)
    {
        auto* p = taught.parameters.getParameter (id);
        // Callers pass values in the parameter's own units; its range converts them to 0..1.
        p->setValueNotifyingHost (p->convertTo0to1 (raw));
    };
    set ("mode", 1.0f);
    set ("key", 9.0f);
    set ("scale", 6.0f);
    set ("padNote3", 47.0f);
    const auto signal = hits();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int pad : { 0, 5 })
    {
        taught.setTeachPad (pad);
        // Feeds whole blocks only: 86 of them, 44032 samples. The 68 left over are silence.
        for (size_t pos = 0; pos + 512 <= signal.size(); pos += 512)
        {
            // Refilled for every block, because processBlock works on the buffer in place.
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal.data() + pos, 512);
            taught.processBlock (buffer, midi);
        }
    }
    // Teaching is switched off before the state is saved.
    taught.setTeachPad (-1);
    const auto taughtState = stateOf (taught);
    write (folder, "taught.state", taughtState);

    auto xml = juce::AudioProcessor::getXmlFromBinary (taughtState.getData(), (int) taughtState.getSize());
    // The edits below are plain text replacements, so they depend on the exact spelling of the
    // tags; where a tag is not found, the text stays as it was.
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    // The extra elements go in just before the closing tag, after the examples already taught.
    write (folder, "malformed-example.state",
           blockFromXml (text.replace ("</BEATBOX_TRAINING>", "<EX pad=\"9\" f=\"68.AAAA\"/><OTHER/></BEATBOX_TRAINING>")));
    // Puts an empty set ahead of the taught one, so a loader meets the empty one first.
    write (folder, "two-training-sets.state",
           blockFromXml (text.replace ("<BEATBOX_TRAINING>", "<BEATBOX_TRAINING/><BEATBOX_TRAINING>")));
    write (folder, "foreign-root.state", blockFromXml ("<SOMETHING><PARAM id=\"gate\" value=\"0.05\"/></SOMETHING>"));
    std::cout << "wrote 6 seed states to " << folder.getFullPathName() << std::endl;
    return 0;
}
