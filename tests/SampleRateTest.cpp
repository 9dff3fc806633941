// The analysis hears the same at every host sample rate: above 50 kHz the detectors run on a
// decimated copy of the input, at 44.1 and 48 kHz they see the host's samples untouched.
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

namespace
{
// Kicks (low thumps) and hats (noise bursts) 200 ms apart, made at the given rate.
std::vector<float> drumPattern (const std::string& hits, double rate, uint32_t seedBase)
{
    std::vector<std::pair<int, std::vector<float>>> placed;
    int position = (int) (0.09 * rate);
    uint32_t seed = seedBase;
    for (char h : hits)
    {
        placed.emplace_back (position, h == 'k' ? testsignals::thump (rate, 0.5f + 0.05f * (float) (seed % 5), seed)
                                                : testsignals::hiss (rate, 0.3f + 0.04f * (float) (seed % 5), seed));
        position += (int) (0.2 * rate);
        ++seed;
    }
    return testsignals::placeHits (position + (int) (0.18 * rate), placed);
}

uint64_t fingerprint (const std::vector<MidiRecord>& records)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h] (long long v)
    {
        for (int b = 0; b < 8; ++b)
        {
            h ^= (uint64_t) ((v >> (8 * b)) & 0xFF);
            h *= 1099511628211ull;
        }
    };
    for (const auto& r : records)
    {
        mix (r.position);
        mix (r.status);
        mix (r.data1);
        mix (r.data2);
    }
    return h;
}

std::string describe (const std::vector<MidiRecord>& records)
{
    std::ostringstream s;
    for (const auto& r : records)
        s << r.position << ":" << std::hex << r.status << std::dec << "/" << r.data1 << "/" << r.data2 << " ";
    return s.str();
}

// What the processor writes for a fixed set of inputs at one rate: sung melodies in the three
// pitch modes, a vibrato tone in Free mode, and taught then classified beatbox hits.
std::vector<std::pair<std::string, std::vector<MidiRecord>>> fixtureOutputs (double rate)
{
    std::vector<std::pair<std::string, std::vector<MidiRecord>>> out;
    const auto sung = testsignals::melody ({ 48, 52, 55, 60, -1, 64, 67, 72, 71, -1, 62, 62, 57 }, rate, 0.25);
    for (int pitchMode : { 0, 1, 2 })
    {
        ProcessorHarness h (rate, 512);
        h.setParameter ("pitchMode", (float) pitchMode);
        h.setParameter ("key", 2.0f);
        out.emplace_back ("melody, pitch mode " + std::to_string (pitchMode), h.run (sung));
    }
    {
        ProcessorHarness h (rate, 441);
        h.setParameter ("pitchMode", 2.0f);
        h.setParameter ("octave", -1.0f);
        auto tone = testsignals::voice (233.0, rate, (int) (1.5 * rate), 0.3f, 0.6);
        out.emplace_back ("free vibrato", h.run (tone));
    }
    {
        ProcessorHarness h (rate, 256);
        h.setParameter ("mode", 1.0f);
        h.processor.setTeachPad (0);
        h.run (drumPattern ("kkkk", rate, 10));
        h.processor.setTeachPad (2);
        h.run (drumPattern ("hhhh", rate, 20));
        h.processor.setTeachPad (-1);
        out.emplace_back ("drums", h.run (drumPattern ("khkkhhk", rate, 40)));
    }
    return out;
}
} // namespace

// Recorded before the decimating front end existed: at the rates the detectors were designed
// for, the processor's MIDI output is unchanged to the sample.
TEST (SampleRate, DesignedRatesAreUnchangedBitForBit)
{
    struct Golden { double rate; const char* fixture; size_t count; uint64_t hash; };
    const Golden golden[] = {
        { 44100.0, "melody, pitch mode 0", 21, 3690024701947721669ull },
        { 44100.0, "melody, pitch mode 1", 19, 12529591816810984038ull },
        { 44100.0, "melody, pitch mode 2", 465, 13948947849769967970ull },
        { 44100.0, "free vibrato", 256, 9935388734862271911ull },
        { 44100.0, "drums", 14, 16283387427830632279ull },
        { 48000.0, "melody, pitch mode 0", 19, 11795066067457295209ull },
        { 48000.0, "melody, pitch mode 1", 19, 16473522054663712765ull },
        { 48000.0, "melody, pitch mode 2", 506, 13684331576880547858ull },
        { 48000.0, "free vibrato", 279, 1199311413362611654ull },
        { 48000.0, "drums", 14, 18136953311706317855ull },
    };
    for (double rate : { 44100.0, 48000.0 })
    {
        for (const auto& [name, records] : fixtureOutputs (rate))
        {
            const Golden* row = nullptr;
            for (const auto& g : golden)
                if (g.rate == rate && name == g.fixture)
                    row = &g;
            ASSERT_NE (row, nullptr) << name;
            EXPECT_EQ (records.size(), row->count) << rate << " " << name;
            EXPECT_EQ (fingerprint (records), row->hash)
                << rate << " " << name << " { " << rate << ", \"" << name << "\", " << records.size() << ", "
                << fingerprint (records) << "ull },\n" << describe (records);
        }
    }
}

namespace
{
struct HeardNote
{
    int note;
    double onsetSeconds;
};

std::vector<HeardNote> heardNotes (const std::vector<MidiRecord>& records, double rate)
{
    std::vector<HeardNote> notes;
    for (const auto& r : records)
        if ((r.status & 0xF0) == 0x90)
            notes.push_back ({ r.data1, (double) r.position / rate });
    return notes;
}

const double everyRate[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
} // namespace

// A baritone-to-soprano line (98 Hz to 523 Hz) with a rest and a repeated note: every rate
// hears the same notes, each starting within one analysis hop of where 44.1 kHz hears it.
TEST (SampleRate, SungMelodyGivesTheSameNotesAtEveryRate)
{
    const std::vector<int> sung { 43, 47, 50, 55, -1, 59, 62, 67, 72, 69, -1, 64, 64, 60 };
    std::vector<int> expected;
    for (int note : sung)
        if (note >= 0 && (expected.empty() || note != expected.back()))
            expected.push_back (note);

    std::vector<HeardNote> reference;
    const double hopSeconds = 256.0 / 44100.0 + 1.0e-9;   // one hop, inclusive
    for (double rate : everyRate)
    {
        ProcessorHarness h (rate, 512);
        h.setParameter ("pitchMode", 1.0f);
        const auto heard = heardNotes (h.run (testsignals::melody (sung, rate, 0.3)), rate);

        std::vector<int> numbers;
        for (const auto& n : heard)
            numbers.push_back (n.note);
        if (rate == 44100.0)
        {
            // The repeated 64 after a held 64 is one note without a break between them.
            ASSERT_EQ (numbers, expected);
            reference = heard;
            continue;
        }
        ASSERT_EQ (numbers, expected) << rate << " Hz";
        for (size_t i = 0; i < heard.size(); ++i)
            EXPECT_NEAR (heard[i].onsetSeconds, reference[i].onsetSeconds, hopSeconds)
                << rate << " Hz, note " << i << " (" << heard[i].note << ")";
    }
}

// A low male voice was not heard at all at 96 kHz while the analysis counted in host samples.
TEST (SampleRate, LowVoiceIsHeardAtHighRates)
{
    for (double rate : everyRate)
    {
        ProcessorHarness h (rate, 1024);
        h.setParameter ("pitchMode", 1.0f);
        // G2 (98 Hz): above the lowest pitch the 512-lag window reaches at 48 kHz (about 90 Hz).
        const auto heard = heardNotes (h.run (testsignals::voice (testsignals::midiToHz (43), rate, (int) (0.6 * rate))), rate);
        ASSERT_EQ (heard.size(), 1u) << rate << " Hz";
        EXPECT_EQ (heard[0].note, 43) << rate << " Hz";
        EXPECT_LT (heard[0].onsetSeconds, 0.05) << rate << " Hz";
    }
}

// Taught examples are features of 1024-sample captures; they stay comparable because the
// drum detector and the classifier run at 44.1 or 48 kHz whatever the host's rate.
TEST (SampleRate, DrumPadsTaughtAt44kClassifyAtHigherRates)
{
    juce::MemoryBlock taught;
    {
        ProcessorHarness h (44100.0, 512);
        h.setParameter ("mode", 1.0f);
        h.processor.setTeachPad (0);
        h.run (drumPattern ("kkkkk", 44100.0, 10));
        h.processor.setTeachPad (2);
        h.run (drumPattern ("hhhhh", 44100.0, 20));
        h.processor.setTeachPad (-1);
        ASSERT_EQ (h.processor.countPadExamples (0), 5);
        ASSERT_EQ (h.processor.countPadExamples (2), 5);
        h.processor.getStateInformation (taught);
    }

    const std::string hits = "khkkhhkh";
    for (double rate : { 44100.0, 96000.0, 192000.0 })
    {
        ProcessorHarness h (rate, 512);
        h.processor.setStateInformation (taught.getData(), (int) taught.getSize());
        h.setParameter ("mode", 1.0f);
        const auto records = h.run (drumPattern (hits, rate, 60));
        ASSERT_EQ (h.processor.countPadExamples (0), 5) << rate;

        std::vector<int> notes, expected;
        for (const auto& r : records)
            if (r.status == 0x99)
                notes.push_back (r.data1);
        for (char c : hits)
            expected.push_back (c == 'k' ? 36 : 42);
        EXPECT_EQ (notes, expected) << rate << " Hz";
    }
}
