/*
 * Turns signals into audio files for the converter, and turns what it writes back into values the
 * tests can compare. writeAudio makes the input; convertWithAudioOut runs a conversion and reads
 * its sound back. The readers of MIDI and CSV files return the same note struct, so both kinds of
 * output can be held against each other. Failures are reported with non-fatal checks, since ASSERT
 * needs a function that returns void.
 */
#include "ConverterFixture.h"
#include "TestSignals.h"

#include <memory>

juce::File ConverterFixture::writeAudio (const juce::String& name, const std::vector<float>& signal, double rate, int channels,
                                         juce::AudioFormat& format, int bits)
{
    auto file = folder.getChildFile (name);
    // JUCE opens an existing file at its end without emptying it, so a name should be written once
    // per folder.
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    // When no writer is made, the stream still belongs to this function and is freed by its own
    // pointer.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer == nullptr)
        return file;
    stream.release();   // the writer owns it now
    juce::AudioBuffer<float> buffer (channels, (int) signal.size());
    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, signal.data(), (int) signal.size());
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    // The writer is destroyed on return, which completes the file's header before the caller can
    // open it.
    return file;
}

juce::AudioBuffer<float> ConverterFixture::convertWithAudioOut (juce::StringArray args, double* rate)
{
    auto out = folder.getChildFile ("heard.wav");
    // A file left by an earlier call must not be read as this run's sound.
    out.deleteFile();
    args.addArray ({ "--audio-out", out.getFullPathName() });
    ConverterOptions o;
    juce::String error;
    EXPECT_TRUE (ConverterOptions::parse (args, o, error)) << error;
    const auto r = Converter::run (o);
    EXPECT_EQ (r.exitCode, 0) << r.error;
    juce::AudioBuffer<float> audio;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.createInputStream().release(), true));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "no audio written";
        return audio;
    }
    if (rate != nullptr)
        *rate = reader->sampleRate;
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

std::vector<float> ConverterFixture::tune (double rate)
{
    auto s = testsignals::melody ({ -1, 64, 67, -1, 72 }, rate, 0.4);
    return s;
}

ConverterOptions ConverterFixture::optionsFor (const juce::File& input, const juce::File& output)
{
    ConverterOptions o;
    o.input = input;
    o.output = output;
    return o;
}

std::vector<int> notesOf (const ConversionResult& r)
{
    std::vector<int> notes;
    for (const auto& n : r.notes)
        notes.push_back (n.note);
    return notes;
}

std::vector<ListedNote> midiFileNotes (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return {};
    // Must come before the copy, which takes the timestamps as they are: at 960 ticks and 0.5 s
    // per quarter note, tick 768 becomes 0.4 s.
    midi.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence track (*midi.getTrack (0));
    track.updateMatchedPairs();
    std::vector<ListedNote> notes;
    for (const auto* e : track)
        if (e->message.isNoteOn() && e->noteOffObject != nullptr)
            notes.push_back ({ e->message.getTimeStamp(), e->noteOffObject->message.getTimeStamp(),
                               e->message.getNoteNumber(), e->message.getVelocity() });
    return notes;
}

std::vector<ListedNote> csvNotes (const juce::File& file, juce::String& header)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    header = lines[0];
    std::vector<ListedNote> notes;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto cells = juce::StringArray::fromTokens (lines[i], ",", "");
        const bool sung = header.endsWith (",sung");
        // One row of the wrong width discards the whole list, so a damaged file reads as no notes
        // and not as fewer.
        if (cells.size() != (sung ? 5 : 4))
            return {};
        notes.push_back ({ cells[0].getDoubleValue(), cells[1].getDoubleValue(), cells[2].getIntValue(), cells[3].getIntValue(),
                           sung ? cells[4].getFloatValue() : NAN });
    }
    return notes;
}
