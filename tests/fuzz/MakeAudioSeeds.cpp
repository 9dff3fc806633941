// Writes a seed corpus for the audio fuzzer: a short sung tone in every format and encoding
// the converter reads (WAV 8, 16 and 24-bit, 32 and 64-bit float, mu-law, A-law, IMA and
// Microsoft ADPCM; AIFF; FLAC; Ogg Vorbis), mono and stereo, plus a WAV cut short and a
// FLAC whose header claims more than its frames hold.

#include "WavEncodings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
std::vector<float> tone (int length, float frequency)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = 0.5f * std::sin (2.0f * 3.14159265f * frequency * (float) i / 22050.0f)
                        * std::min (1.0f, (float) i / 200.0f);
    return s;
}

juce::MemoryBlock written (juce::AudioFormat& format, const std::vector<std::vector<float>>& channels, int bits, int quality = 0)
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, 22050.0, (unsigned) channels.size(), bits, {}, quality));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
        for (size_t ch = 0; ch < channels.size(); ++ch)
            buffer.copyFrom ((int) ch, 0, channels[ch].data(), buffer.getNumSamples());
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return block;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make-audio-seeds FOLDER\n";
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();
    int count = 0;
    auto write = [&] (const juce::String& name, const juce::MemoryBlock& block)
    {
        if (block.getSize() > 0 && folder.getChildFile (name).replaceWithData (block.getData(), block.getSize()))
            ++count;
    };

    const std::vector<std::vector<float>> mono { tone (2205, 220.0f) };
    const std::vector<std::vector<float>> stereo { tone (2205, 220.0f), tone (2205, 330.0f) };
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    for (int bits : { 8, 16, 24, 32 })
        write ("pcm" + juce::String (bits) + ".wav", written (wav, mono, bits));
    write ("stereo16.wav", written (wav, stereo, 16));
    write ("mono16.aiff", written (aiff, mono, 16));
    write ("stereo24.aiff", written (aiff, stereo, 24));
    write ("mono16.flac", written (flac, mono, 16));
    write ("stereo24.flac", written (flac, stereo, 24));
    write ("mono.ogg", written (ogg, mono, 16, 2));
    write ("stereo.ogg", written (ogg, stereo, 16, 2));
    using wavencodings::Encoding;
    for (auto encoding : { Encoding::float64, Encoding::muLaw, Encoding::aLaw, Encoding::imaAdpcm, Encoding::msAdpcm })
    {
        const auto name = juce::String (wavencodings::nameOf (encoding)).replaceCharacter (' ', '-').toLowerCase();
        write (name + ".wav", wavencodings::encode (encoding, mono, 22050));
        write (name + "-stereo.wav", wavencodings::encode (encoding, stereo, 22050));
    }

    // A WAV cut short, and a FLAC whose STREAMINFO announces 2^36 - 1 samples.
    auto cut = written (wav, mono, 16);
    cut.setSize (cut.getSize() / 2);
    write ("cut.wav", cut);
    auto claims = written (flac, mono, 16);
    if (claims.getSize() > 26)
    {
        auto* bytes = static_cast<juce::uint8*> (claims.getData());
        bytes[21] = (juce::uint8) ((bytes[21] & 0xf0) | 0x0f);   // total samples, upper bits
        bytes[22] = bytes[23] = bytes[24] = bytes[25] = 0xff;
        write ("claims-too-much.flac", claims);
    }
    std::cout << "wrote " << count << " seed files to " << folder.getFullPathName() << std::endl;
    return 0;
}
