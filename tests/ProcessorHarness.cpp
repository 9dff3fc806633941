/*
 * Feeds a test signal to a processor in blocks and turns the MIDI it leaves in the buffer into
 * flat records. The constructor sets the bus layout and prepares the processor, so signals can be
 * run straight away. run cuts the signal and hands each piece to runBlock, whose sample count
 * carries on across calls, so positions keep rising from one run to the next.
 */
#include "ProcessorHarness.h"

ProcessorHarness::ProcessorHarness (double rate, int block, int inputChannels, int outputChannels)
    : sampleRate (rate), blockSize (block)
{
    auto set = [] (int channels)
    { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set (inputChannels));
    layout.outputBuses.add (set (outputChannels));
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    midi.ensureSize (4096);
    scratch.setSize (std::max (inputChannels, outputChannels), block);
}

void ProcessorHarness::setParameter (const juce::String& id, float rawValue)
{
    auto* p = processor.parameters.getParameter (id);
    // The host side takes values from 0 to 1, so a raw scale of 5 in the range 0 to 7 is sent as
    // 5/7.
    p->setValueNotifyingHost (p->convertTo0to1 (rawValue));
}

std::vector<MidiRecord> ProcessorHarness::runBlock (juce::AudioBuffer<float>& buffer)
{
    std::vector<MidiRecord> out;
    processor.processBlock (buffer, midi);
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        // The count still excludes this block here: offset 511 in the second block of 512 gives
        // position 1023. Data bytes a short message lacks are recorded as 0.
        out.push_back ({ samplesDone + metadata.samplePosition, metadata.samplePosition, data[0],
                         metadata.numBytes > 1 ? data[1] : 0, metadata.numBytes > 2 ? data[2] : 0 });
    }
    samplesDone += buffer.getNumSamples();
    return out;
}

std::vector<MidiRecord> ProcessorHarness::run (const std::vector<float>& signal)
{
    std::vector<MidiRecord> out;
    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, signal.size() - start);
        // The last block may be shorter, and scratch keeps that size afterwards: 52292 samples in
        // blocks of 512 end with one of 68.
        scratch.setSize (scratch.getNumChannels(), n, false, false, true);
        for (int ch = 0; ch < scratch.getNumChannels(); ++ch)
            scratch.copyFrom (ch, 0, signal.data() + start, n);
        auto records = runBlock (scratch);
        out.insert (out.end(), records.begin(), records.end());
    }
    return out;
}

std::vector<MidiRecord> onlyStatus (const std::vector<MidiRecord>& records, int statusHighNibble)
{
    std::vector<MidiRecord> out;
    for (const auto& r : records)
        if ((r.status & 0xF0) == statusHighNibble)
            out.push_back (r);
    return out;
}
