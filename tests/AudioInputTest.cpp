// The converter's input: files opened by what they hold whatever their name, the WAV
// encodings JUCE's reader lacks, standard input, headers that claim more than the file
// holds, and the warnings drawn from what the input measures (cancelling channels, a quiet
// take, clipping).

#include "TestSignals.h"
#include "WavEncodings.h"
#include "tools/files/AudioInput.h"
#include "tools/convert/Converter.h"
#include "tools/convert/ConverterOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{
class AudioInputFixture : public ::testing::Test
{
protected:
    juce::File folder = juce::File::createTempFile ("moonwhisper-input-test");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    static std::vector<float> tune() { return testsignals::melody ({ -1, 64, 67, -1, 72 }, 44100.0, 0.4); }

    // The channels in a file of the given format, its bytes.
    static juce::MemoryBlock encoded (juce::AudioFormat& format, const std::vector<std::vector<float>>& channels, int bits)
    {
        juce::MemoryBlock block;
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, 44100.0, (unsigned) channels.size(), bits, {}, format.getFormatName().startsWith ("Ogg") ? 8 : 0));
        if (writer == nullptr)
        {
            delete stream;
            ADD_FAILURE() << "no " << format.getFormatName() << " writer";
            return block;
        }
        juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
        for (size_t ch = 0; ch < channels.size(); ++ch)
            buffer.copyFrom ((int) ch, 0, channels[ch].data(), buffer.getNumSamples());
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        writer.reset();
        return block;
    }

    juce::File save (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    ConverterOptions optionsFor (const juce::File& input)
    {
        ConverterOptions o;
        o.input = input;
        o.output = folder.getChildFile ("out.mid");
        return o;
    }

    static std::vector<int> notesOf (const ConversionResult& r)
    {
        std::vector<int> notes;
        for (const auto& n : r.notes)
            notes.push_back (n.note);
        return notes;
    }

    // Converts with standard input fed from `bytes` through a pipe, as `cat file |` does.
    static ConversionResult runOnStandardInput (const juce::MemoryBlock& bytes, ConverterOptions options)
    {
        int ends[2];
        if (pipe (ends) != 0)
            return {};
        const int savedInput = dup (STDIN_FILENO);
        dup2 (ends[0], STDIN_FILENO);
        close (ends[0]);
        std::thread writer ([&bytes, end = ends[1]]
        {
            const auto* p = static_cast<const char*> (bytes.getData());
            size_t left = bytes.getSize();
            while (left > 0)
            {
                const auto n = write (end, p, left);
                if (n <= 0)
                    break;
                p += n;
                left -= (size_t) n;
            }
            close (end);
        });
        options.input = AudioInput::standardInput();
        auto result = Converter::run (options);
        writer.join();
        dup2 (savedInput, STDIN_FILENO);
        close (savedInput);
        return result;
    }
};

// FLAC's STREAMINFO fields: the sample rate (20 bits), channels - 1 (3), bits - 1 (5) and
// the total samples (36), in that order from byte 18 of the file.
struct StreamInfo
{
    juce::uint64 rate, channels, bits, total;
};

StreamInfo readStreamInfo (const juce::MemoryBlock& flac)
{
    juce::uint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | (juce::uint8) flac[18 + i];
    return { v >> 44, ((v >> 41) & 7) + 1, ((v >> 36) & 31) + 1, v & ((1ull << 36) - 1) };
}

// A WAV file's bytes as a writer may leave them: a format chunk, then a data chunk with
// `data`, then `after`. The RIFF and data sizes are the right ones unless given.
juce::MemoryBlock wavBytes (const juce::MemoryBlock& data, int format, int bits, int channels, juce::int64 riffSize = -1,
                            juce::int64 dataSize = -1, const juce::MemoryBlock& after = {})
{
    juce::MemoryOutputStream out;
    const int frame = channels * bits / 8;
    out.write ("RIFF", 4);
    out.writeInt ((int) (riffSize >= 0 ? riffSize : (juce::int64) (4 + 24 + 8 + data.getSize() + after.getSize())));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) format);
    out.writeShort ((short) channels);
    out.writeInt (44100);
    out.writeInt (44100 * frame);
    out.writeShort ((short) frame);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) (dataSize >= 0 ? dataSize : (juce::int64) data.getSize()));
    out.write (data.getData(), data.getSize());
    out.write (after.getData(), after.getSize());
    return out.getMemoryBlock();
}

// Samples as 16-bit PCM, or as 32-bit float (format 3), channels interleaved.
juce::MemoryBlock pcm16 (const std::vector<float>& samples)
{
    juce::MemoryOutputStream out;
    for (auto x : samples)
        out.writeShort ((short) juce::jlimit (-32768, 32767, juce::roundToInt (x * 32768.0f)));
    return out.getMemoryBlock();
}

juce::MemoryBlock float32 (const std::vector<std::vector<float>>& channels)
{
    juce::MemoryOutputStream out;
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& channel : channels)
            out.writeFloat (channel[i]);
    return out.getMemoryBlock();
}

void writeStreamInfo (juce::MemoryBlock& flac, const StreamInfo& info)
{
    const juce::uint64 v = (info.rate << 44) | ((info.channels - 1) << 41) | ((info.bits - 1) << 36) | info.total;
    for (int i = 0; i < 8; ++i)
        flac[18 + i] = (char) (juce::uint8) (v >> (8 * (7 - i)));
}
} // namespace

// Each file is read by what it holds: a name that says another format, or none, changes
// nothing, and the WAV encodings JUCE's own reader refuses are decoded too.
TEST_F (AudioInputFixture, ReadsFilesByTheirContentInEveryEncoding)
{
    const auto signal = tune();
    const std::vector<std::vector<float>> mono { signal }, stereo { signal, signal };
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    juce::OggVorbisAudioFormat ogg;
    using wavencodings::Encoding;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const std::vector<Case> cases {
        { "take", encoded (wav, mono, 16) },
        { "wav-named.flac", encoded (wav, mono, 24) },
        { "flac-named.wav", encoded (flac, mono, 16) },
        { "aiff-named.ogg", encoded (aiff, stereo, 16) },
        { "ogg-named.aiff", encoded (ogg, mono, 16) },
        { "float32.wav", encoded (wav, mono, 32) },
        { "float64.wav", wavencodings::encode (Encoding::float64, mono, 44100) },
        { "mulaw.wav", wavencodings::encode (Encoding::muLaw, mono, 44100) },
        { "alaw-stereo.wav", wavencodings::encode (Encoding::aLaw, stereo, 44100) },
        { "ima-adpcm.wav", wavencodings::encode (Encoding::imaAdpcm, mono, 44100) },
        { "ima-adpcm-stereo.wav", wavencodings::encode (Encoding::imaAdpcm, stereo, 44100) },
        { "ms-adpcm.wav", wavencodings::encode (Encoding::msAdpcm, mono, 44100) },
        { "ms-adpcm-stereo.wav", wavencodings::encode (Encoding::msAdpcm, stereo, 44100) },
    };
    for (const auto& c : cases)
    {
        const auto result = Converter::run (optionsFor (save (c.name, c.bytes)));
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.error;
        EXPECT_EQ (notesOf (result), (std::vector<int> { 64, 67, 72 })) << c.name;
        EXPECT_NEAR ((double) result.samples, (double) signal.size(), 1024.0) << c.name;   // Ogg pads a little
        EXPECT_TRUE (result.warnings.isEmpty()) << c.name << ": " << result.warnings.joinIntoString ("|");
    }

    // The decoded samples themselves, against the signal: the lossless encodings exactly,
    // G.711 and ADPCM within their quantisation.
    const std::vector<std::pair<Encoding, float>> tolerances { { Encoding::float64, 1.0e-7f }, { Encoding::muLaw, 0.01f },
                                                               { Encoding::aLaw, 0.01f },     { Encoding::imaAdpcm, 0.03f },
                                                               { Encoding::msAdpcm, 0.03f } };
    for (const auto& [encoding, tolerance] : tolerances)
    {
        const auto file = save ("decoded.wav", wavencodings::encode (encoding, stereo, 44100));
        juce::String error;
        auto input = AudioInput::open (file, error);
        ASSERT_NE (input, nullptr) << wavencodings::nameOf (encoding) << ": " << error;
        ASSERT_EQ (input->lengthInSamples, (juce::int64) signal.size()) << wavencodings::nameOf (encoding);
        ASSERT_EQ (input->numChannels, 2u);
        juce::AudioBuffer<float> decoded (2, (int) signal.size());
        ASSERT_TRUE (input->read (&decoded, 0, decoded.getNumSamples(), 0, true, true));
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < decoded.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (decoded.getSample (ch, i) - signal[(size_t) i]));
        EXPECT_LT (worst, tolerance) << wavencodings::nameOf (encoding);
    }

    // Standard input ("-"), through a pipe, for one hearing and for the two --key auto needs.
    const auto bytes = encoded (flac, mono, 16);
    const auto piped = runOnStandardInput (bytes, optionsFor ({}));
    ASSERT_EQ (piped.exitCode, 0) << piped.error;
    EXPECT_EQ (notesOf (piped), (std::vector<int> { 64, 67, 72 }));
    auto keyOptions = optionsFor ({});
    keyOptions.keyAuto = true;
    const auto twice = runOnStandardInput (bytes, keyOptions);
    ASSERT_EQ (twice.exitCode, 0) << twice.error;
    EXPECT_FALSE (twice.notes.empty());
    EXPECT_EQ (TemporaryFiles::numRegistered(), 0);   // the copy of standard input is gone

    // Without -o there is no name to write after; a file that is no audio says so.
    ConverterOptions unnamed;
    juce::String error;
    ASSERT_TRUE (ConverterOptions::parse ({ "-" }, unnamed, error)) << error;
    EXPECT_TRUE (AudioInput::isStandardInput (unnamed.input));
    const auto refused = Converter::run (unnamed);
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_TRUE (refused.error.contains ("-o FILE")) << refused.error;
    const auto text = Converter::run (optionsFor (save ("notes.wav", juce::MemoryBlock ("hello, not audio", 16))));
    EXPECT_EQ (text.exitCode, 1);
    EXPECT_TRUE (text.error.endsWith ("not a WAV, AIFF, FLAC or Ogg Vorbis audio file")) << text.error;
}

// A header is believed in nothing the audio does not bear out: a FLAC file whose STREAMINFO
// announces more samples is read to the end of its frames (the length, and so the work and
// the memory, follow what is there), and one whose rate, channels or bits disagree with its
// frames is refused with one line.
TEST_F (AudioInputFixture, ADamagedFlacHeaderIsNotBelieved)
{
    const auto signal = tune();
    juce::FlacAudioFormat flac;
    const auto valid = encoded (flac, { signal }, 16);
    const auto info = readStreamInfo (valid);
    ASSERT_EQ (info.rate, 44100u);
    ASSERT_EQ (info.total, signal.size());

    struct Case
    {
        const char* what;
        StreamInfo damaged;
        const char* error;   // nullptr: converts, with the real length and a warning
    };
    const juce::uint64 longer = 30 * 44100;   // a 2-second file claiming 30 seconds
    const Case cases[] {
        { "more samples", { 44100, 1, 16, longer }, nullptr },
        { "another rate", { 8000, 1, 16, longer }, "its header says 16-bit mono at 8000 Hz but its audio is 16-bit mono at 44100 Hz" },
        { "more channels", { 44100, 2, 16, longer }, "its header says 16-bit stereo at 44100 Hz but its audio is 16-bit mono" },
        { "more bits", { 44100, 1, 24, longer }, "damaged" },
        { "fewer bits", { 44100, 1, 8, longer }, "damaged" },
    };
    for (const auto& c : cases)
    {
        auto bytes = valid;
        writeStreamInfo (bytes, c.damaged);
        folder.getChildFile ("out.mid").deleteFile();
        const auto file = save ("damaged.flac", bytes);
        const auto result = Converter::run (optionsFor (file));
        if (c.error == nullptr)
        {
            ASSERT_EQ (result.exitCode, 0) << c.what << ": " << result.error;
            EXPECT_EQ (result.samples, (juce::int64) signal.size()) << c.what;
            EXPECT_EQ (notesOf (result), (std::vector<int> { 64, 67, 72 })) << c.what;
            ASSERT_EQ (result.warnings.size(), 1) << c.what;
            EXPECT_EQ (result.warnings[0], "'" + file.getFullPathName()
                                               + "' is cut short: it holds 2.00 s of the 30.00 s its header announces; only those 2.00 s are heard");
        }
        else
        {
            EXPECT_EQ (result.exitCode, 1) << c.what;
            EXPECT_TRUE (result.error.startsWith ("cannot read '" + file.getFullPathName() + "': the FLAC file is damaged"))
                << c.what << ": " << result.error;
            EXPECT_TRUE (result.error.contains (c.error)) << c.what << ": " << result.error;
            EXPECT_FALSE (result.error.containsAnyOf ("\r\n"));
            EXPECT_FALSE (folder.getChildFile ("out.mid").exists()) << c.what;
        }
    }

    // Frames that do not decode at all: the file is refused, not heard as silence.
    auto noFrames = valid;
    const auto audioStart = 8 + 34 + 4;   // past STREAMINFO (JUCE writes a padding block after it)
    for (size_t i = (size_t) audioStart; i < noFrames.getSize(); ++i)
        noFrames[i] = (char) 0x55;
    const auto garbled = Converter::run (optionsFor (save ("garbled.flac", noFrames)));
    EXPECT_EQ (garbled.exitCode, 1);
    EXPECT_TRUE (garbled.error.contains ("damaged")) << garbled.error;
}

// An AIFF header is believed no further than its audio: a frame count with its top bit set
// (more than 2^31 frames, which JUCE reads as a negative length) made the converter abort,
// and a sample size JUCE does not read made it loop for ever.
TEST_F (AudioInputFixture, ADamagedAiffHeaderIsNotBelieved)
{
    const auto signal = tune();
    juce::AiffAudioFormat aiff;
    const auto valid = encoded (aiff, { signal }, 16);
    const auto* data = static_cast<const char*> (valid.getData());
    size_t comm = 12;
    while (comm + 8 < valid.getSize() && std::memcmp (data + comm, "COMM", 4) != 0)
        comm += 8 + (size_t) juce::ByteOrder::bigEndianInt (data + comm + 4);
    ASSERT_LT (comm + 16, valid.getSize());
    auto damaged = [&] (size_t offset, std::vector<juce::uint8> value)
    {
        auto bytes = valid;
        std::memcpy (static_cast<char*> (bytes.getData()) + comm + offset, value.data(), value.size());
        return save ("damaged.aiff", bytes);
    };

    const auto claims = damaged (10, { 0xf3, 0x00, 0x00, 0x08 });   // numSampleFrames
    const auto result = Converter::run (optionsFor (claims));
    ASSERT_EQ (result.exitCode, 0) << result.error;
    EXPECT_NEAR ((double) result.samples, (double) signal.size(), 64.0);   // the header's bytes at most
    EXPECT_EQ (notesOf (result), (std::vector<int> { 64, 67, 72 }));
    ASSERT_EQ (result.warnings.size(), 1) << result.warnings.joinIntoString ("|");
    EXPECT_TRUE (result.warnings[0].contains ("is cut short: it holds 2.00 s of the ")) << result.warnings[0];

    const auto oddSize = damaged (14, { 0x9d, 0x01 });   // sampleSize: 40193 bits
    const auto refused = Converter::run (optionsFor (oddSize));
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_EQ (refused.error, "cannot read '" + oddSize.getFullPathName() + "': it says its samples have 40193 bits (8, 16, 24 or 32 are read)");
}

// The advice after "no notes heard" follows what was measured: channels that cancel in the
// mono mix are named as the cause, and a quiet take whose loudest moment passes the gate is
// pointed at --normalize, which brings its notes back.
TEST_F (AudioInputFixture, NoNotesAdviceFollowsTheMeasurement)
{
    juce::WavAudioFormat wav;
    auto inverted = tune();
    for (auto& x : inverted)
        x = -x;
    const auto cancelling = Converter::run (optionsFor (save ("inverted.wav", encoded (wav, { tune(), inverted }, 16))));
    ASSERT_EQ (cancelling.exitCode, 0) << cancelling.error;
    EXPECT_TRUE (cancelling.notes.empty());
    ASSERT_EQ (cancelling.warnings.size(), 1);
    EXPECT_TRUE (cancelling.warnings[0].startsWith ("no notes heard: the left and right channels cancel each other in the mono mix"))
        << cancelling.warnings[0];
    EXPECT_FALSE (cancelling.warnings[0].contains ("--normalize")) << cancelling.warnings[0];

    // Quiet: the voice below the plug-in's gate, only a breath before it above (its loudest
    // moment). Live tracking hears nothing and says why; offline tracking gates relative to
    // the recording and hears the tune.
    auto soft = tune();
    float peak = 0.0f;
    for (auto x : soft)
        peak = std::max (peak, std::abs (x));
    for (auto& x : soft)
        x *= 0.012f / peak;
    const auto breath = testsignals::noise (1323, 0.1f);
    std::copy (breath.begin(), breath.end(), soft.begin() + 4410);
    const auto quietFile = save ("soft.wav", encoded (wav, { soft }, 24));
    auto live = optionsFor (quietFile);
    live.tracking = ConverterOptions::Tracking::live;
    const auto quiet = Converter::run (live);
    ASSERT_EQ (quiet.exitCode, 0) << quiet.error;
    ASSERT_EQ (quiet.warnings.size(), 1) << notesOf (quiet).size();
    EXPECT_TRUE (quiet.warnings[0].contains ("above the gate")) << quiet.warnings[0];
    EXPECT_TRUE (quiet.warnings[0].endsWith ("try --normalize, which raises the peak to -1 dBFS")) << quiet.warnings[0];
    auto normalized = live;
    normalized.normalize = true;
    EXPECT_FALSE (Converter::run (normalized).notes.empty());
    const auto offline = Converter::run (optionsFor (quietFile));
    EXPECT_EQ (notesOf (offline), (std::vector<int> { 64, 67, 72 }));
    EXPECT_TRUE (offline.warnings.isEmpty()) << offline.warnings.joinIntoString ("\n");
}

// A take stuck at full scale for more than a few samples is called clipped, with what that
// does to the notes; loud but unclipped audio (float samples above 1 included) is not.
TEST_F (AudioInputFixture, WarnsOfClippedInput)
{
    juce::WavAudioFormat wav;
    struct Case
    {
        const char* name;
        float peak;  // the signal scaled to this peak, then hard-clipped to full scale if above it
        int bits;
        bool warned;
    };
    const Case cases[] {
        { "clipped16.wav", 4.0f, 16, true },
        { "clipped-float.wav", 4.0f, 32, true },
        { "loud16.wav", 0.999f, 16, false },
        { "above-one-float.wav", 3.0f, 32, false },
    };
    auto signal = tune();
    float peak = 0.0f;
    for (auto x : signal)
        peak = std::max (peak, std::abs (x));
    for (const auto& c : cases)
    {
        auto scaled = signal;
        const bool clip = c.bits == 16 || std::string (c.name).find ("clipped") == 0;
        for (auto& x : scaled)
            x = clip ? std::clamp (x * c.peak / peak, -1.0f, 1.0f) : x * c.peak / peak;
        const auto file = save (c.name, encoded (wav, { scaled, scaled }, c.bits));
        const auto result = Converter::run (optionsFor (file));
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.error;
        const auto warnings = result.warnings.joinIntoString ("|");
        EXPECT_EQ (warnings.contains ("' is clipped: "), c.warned) << c.name << ": " << warnings;
        if (c.warned)
        {
            EXPECT_TRUE (warnings.startsWith ("'" + file.getFullPathName() + "' is clipped: ")) << warnings;
            EXPECT_TRUE (warnings.contains ("wrong octave")) << warnings;
        }
    }
}

// A file that holds no audio is refused with one line, whatever its header says; a WAV file
// whose writer streamed it (and so left its sizes at 0) is read to its end, with a warning
// when it is the data's size that was left unset, since then the audio's length is a guess.
TEST_F (AudioInputFixture, AFileWithoutAudioIsRefusedAndAStreamedOneIsRead)
{
    const auto signal = tune();
    const auto audio = pcm16 (signal);
    juce::MemoryBlock list;
    {
        juce::MemoryOutputStream out (list, false);
        out.write ("LIST", 4);   // a chunk after an empty data chunk: not audio
        out.writeInt (4);
        out.write ("INFO", 4);
    }
    juce::FlacAudioFormat flac;
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* error;     // the end of the error line, or nullptr: converts
        bool unsetLength;      // warned of: the data's size was left at 0
    };
    const Case cases[] {
        { "header-only.wav", wavBytes ({}, 1, 16, 1), "it holds no audio, only a header", false },
        { "announced.wav", wavBytes ({}, 1, 16, 1, -1, 2 * 44100 * 2),
          "it holds no audio: its header announces 2.00 s, but the file ends before any of it", false },
        { "empty-data-then-list.wav", wavBytes ({}, 1, 16, 1, -1, -1, list), "it holds no audio, only a header", false },
        { "empty.flac", encoded (flac, { {} }, 16), "it holds no audio, only a header", false },
        { "data-size-0.wav", wavBytes (audio, 1, 16, 1, -1, 0), nullptr, true },
        { "riff-size-0.wav", wavBytes (audio, 1, 16, 1, 0, -1), nullptr, false },
        { "both-0.wav", wavBytes (audio, 1, 16, 1, 0, 0), nullptr, true },
        { "both-0-float.wav", wavBytes (float32 ({ signal }), 3, 32, 1, 0, 0), nullptr, true },
        { "both-0-mulaw.wav", [&]
          {
              auto bytes = wavencodings::encode (wavencodings::Encoding::muLaw, { signal }, 44100);
              auto* data = static_cast<char*> (bytes.getData());
              std::memset (data + 4, 0, 4);
              for (size_t at = 12; at + 8 <= bytes.getSize(); at += 8 + (size_t) juce::ByteOrder::littleEndianInt (data + at + 4))
                  if (std::memcmp (data + at, "data", 4) == 0)
                  {
                      std::memset (data + at + 4, 0, 4);
                      break;
                  }
              return bytes;
          }(),
          nullptr, true },
    };
    for (const auto& c : cases)
    {
        folder.getChildFile ("out.mid").deleteFile();
        const auto file = save (c.name, c.bytes);
        const auto result = Converter::run (optionsFor (file));
        if (c.error != nullptr)
        {
            EXPECT_EQ (result.exitCode, 1) << c.name;
            EXPECT_EQ (result.error, "cannot read '" + file.getFullPathName() + "': " + c.error) << c.name;
            EXPECT_FALSE (folder.getChildFile ("out.mid").exists()) << c.name;
            continue;
        }
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.error;
        EXPECT_EQ (result.samples, (juce::int64) signal.size()) << c.name;
        EXPECT_EQ (notesOf (result), (std::vector<int> { 64, 67, 72 })) << c.name;
        EXPECT_EQ (result.warnings, c.unsetLength ? juce::StringArray ("'" + file.getFullPathName()
                                                                      + "' has no length in its header (its data size is 0, as a writer that streams "
                                                                        "leaves it): the 2.00 s of audio to the end of the file are heard")
                                                  : juce::StringArray())
            << c.name << ": " << result.warnings.joinIntoString ("|");
    }

    // Streamed through a pipe, as `sox ... -t wav - |` sends it.
    const auto piped = runOnStandardInput (wavBytes (audio, 1, 16, 1, 0, 0), optionsFor ({}));
    ASSERT_EQ (piped.exitCode, 0) << piped.error;
    EXPECT_EQ (notesOf (piped), (std::vector<int> { 64, 67, 72 }));
    EXPECT_EQ (piped.warnings.size(), 1);
}

// Float samples that are not numbers are heard as silence and named in one warning (how many,
// from when to when); a file with no other samples holds nothing to hear and is refused, also
// as a teaching take.
TEST_F (AudioInputFixture, SamplesThatAreNotNumbersAreHeardAsSilence)
{
    const auto signal = tune();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // In the rest before the last note: a burst of NaN from 1.30 s, one infinity at 1.50 s.
    auto burst = signal;
    std::fill (burst.begin() + (int) (1.30 * 44100), burst.begin() + (int) (1.35 * 44100), nan);
    burst[(size_t) (1.50 * 44100)] = -inf;
    auto single = signal;
    single[(size_t) (1.30 * 44100)] = nan;
    const std::vector<float> nothing (44100, nan);
    std::vector<float> infinities (44100, inf);
    for (size_t i = 0; i < infinities.size(); i += 2)
        infinities[i] = -inf;
    juce::WavAudioFormat wav;

    const juce::String burstWarning = "holds 2206 samples that are not numbers (NaN or infinite), from 1.30 s to 1.50 s: they are heard as silence";
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String warning;   // after the file's name; empty: refused
    };
    const Case cases[] {
        { "burst.wav", encoded (wav, { burst }, 32), burstWarning },
        { "burst64.wav", wavencodings::encode (wavencodings::Encoding::float64, { burst }, 44100), burstWarning },
        { "burst-left.wav", encoded (wav, { burst, signal }, 32), burstWarning },
        { "single.wav", encoded (wav, { single }, 32), "holds a sample that is not a number (NaN or infinite) at 1.30 s: it is heard as silence" },
        { "nan.wav", encoded (wav, { nothing }, 32), {} },
        { "infinities-stereo.wav", wavBytes (float32 ({ infinities, infinities }), 3, 32, 2), {} },
        { "nan64.wav", wavencodings::encode (wavencodings::Encoding::float64, { nothing }, 44100), {} },
    };
    for (const auto& c : cases)
    {
        folder.getChildFile ("out.mid").deleteFile();
        const auto file = save (c.name, c.bytes);
        for (const bool normalize : { false, true })
        {
            auto options = optionsFor (file);
            options.normalize = normalize;
            const auto result = Converter::run (options);
            if (c.warning.isEmpty())
            {
                const auto channels = juce::String (c.name).contains ("stereo") ? 2 : 1;
                EXPECT_EQ (result.exitCode, 1) << c.name;
                EXPECT_EQ (result.error, "cannot read '" + file.getFullPathName() + "': it holds no audio that can be heard: every one of its "
                                             + juce::String (44100 * channels) + " samples is NaN or infinite")
                    << c.name;
                EXPECT_FALSE (folder.getChildFile ("out.mid").exists()) << c.name;
                continue;
            }
            ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.error;
            EXPECT_EQ (notesOf (result), (std::vector<int> { 64, 67, 72 })) << c.name << (normalize ? " normalized" : "");
            EXPECT_EQ (result.warnings.joinIntoString ("|"), "'" + file.getFullPathName() + "' " + c.warning) << c.name;
        }
    }

    // A teaching take of nothing but NaN is refused before anything is written.
    auto teach = optionsFor (save ("tune.wav", encoded (wav, { signal }, 16)));
    const auto pad = folder.getChildFile ("nan.wav");
    teach.teachFiles.push_back ({ 0, pad });
    teach.output = folder.getChildFile ("taught.mid");
    const auto refused = Converter::run (teach);
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_EQ (refused.error, "cannot read '" + pad.getFullPathName() + "': it holds no audio that can be heard: every one of its 44100 samples is NaN or infinite");
    EXPECT_FALSE (teach.output.exists());
}

// Float samples beyond full scale (a take multiplied by 1e30, say) are named plainly, with
// --normalize as the way to read them, not as clipping nor with levels of hundreds of dB;
// --normalize then hears the tune.
TEST_F (AudioInputFixture, SamplesBeyondFullScaleAreNamedAndNormalizeReadsThem)
{
    // A 16-bit take with its noise floor: repeated small values, which multiplied far
    // beyond full scale were once taken for clipping.
    auto take = tune();
    const auto hiss = testsignals::noise ((int) take.size(), 2.0f / 32768.0f);
    for (size_t i = 0; i < take.size(); ++i)
        take[i] = (float) juce::roundToInt ((take[i] + hiss[i]) * 32768.0f) / 32768.0f;
    float peak = 0.0f;
    for (auto x : take)
        peak = std::max (peak, std::abs (x));
    juce::WavAudioFormat wav;
    for (const float scale : { 4.0f / peak, 1.0e30f })
    {
        auto scaled = take;
        for (auto& x : scaled)
            x *= scale;
        const auto file = save ("loud.wav", encoded (wav, { scaled }, 32));
        const auto level = "+" + juce::String (20.0 * std::log10 ((double) peak * scale), 1) + " dBFS";
        const auto result = Converter::run (optionsFor (file));
        ASSERT_EQ (result.exitCode, 0) << result.error;
        ASSERT_GE (result.warnings.size(), 1) << scale;
        EXPECT_EQ (result.warnings[0], "'" + file.getFullPathName() + "' holds samples beyond full scale (its peak is " + level
                                           + "), which may give wrong notes or none: --normalize reads them at a peak of -1 dBFS");
        if (result.notes.empty())
            EXPECT_EQ (result.warnings.joinIntoString ("|"),
                       result.warnings[0] + "|no notes heard: the input's samples go beyond full scale (it peaks at " + level
                           + "); try --normalize, which reads them at a peak of -1 dBFS");
        else
            EXPECT_EQ (result.warnings.size(), 1) << result.warnings.joinIntoString ("|");

        auto options = optionsFor (file);
        options.normalize = true;
        const auto normalized = Converter::run (options);
        EXPECT_EQ (notesOf (normalized), (std::vector<int> { 64, 67, 72 })) << scale;
        EXPECT_TRUE (normalized.warnings.isEmpty()) << normalized.warnings.joinIntoString ("|");
    }
}
