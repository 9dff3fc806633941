#include "tools/Converter.h"

#include "core/MoonwhisperProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>

namespace
{
ConversionResult failure (int code, const juce::String& message)
{
    ConversionResult result;
    result.exitCode = code;
    result.error = message;
    return result;
}

bool isStrictNumber (const juce::String& text)
{
    auto t = text.trim();
    if (t.isEmpty() || t != text)
        return false;
    if (t.startsWithChar ('-') || t.startsWithChar ('+'))
        t = t.substring (1);
    return t.isNotEmpty() && t.containsOnly ("0123456789.") && t.indexOfChar ('.') == t.lastIndexOfChar ('.')
           && t != ".";
}

// Pairs every note-on with its note-off; notes still sounding at the end are closed there
// and also listed in `unfinished`.
std::vector<ConvertedNote> collectNotes (const juce::MidiMessageSequence& events, double endSeconds,
                                         std::vector<ConvertedNote>& unfinished)
{
    std::vector<ConvertedNote> notes;
    std::array<std::array<int, 128>, 16> open {};
    for (auto& channel : open)
        channel.fill (-1);

    for (int i = 0; i < events.getNumEvents(); ++i)
    {
        const auto& message = events.getEventPointer (i)->message;
        const int ch = message.getChannel() - 1;
        if (ch < 0 || ch > 15)
            continue;
        if (message.isNoteOn())
        {
            auto& slot = open[(size_t) ch][(size_t) message.getNoteNumber()];
            if (slot >= 0)
                notes[(size_t) slot].durationSeconds = message.getTimeStamp() - notes[(size_t) slot].startSeconds;
            slot = (int) notes.size();
            notes.push_back ({ message.getTimeStamp(), 0.0, ch + 1, message.getNoteNumber(), message.getVelocity() });
        }
        else if (message.isNoteOff())
        {
            auto& slot = open[(size_t) ch][(size_t) message.getNoteNumber()];
            if (slot >= 0)
                notes[(size_t) slot].durationSeconds = message.getTimeStamp() - notes[(size_t) slot].startSeconds;
            slot = -1;
        }
    }
    for (auto& channel : open)
        for (int slot : channel)
            if (slot >= 0)
            {
                notes[(size_t) slot].durationSeconds = endSeconds - notes[(size_t) slot].startSeconds;
                unfinished.push_back (notes[(size_t) slot]);
            }
    return notes;
}
} // namespace

juce::File Converter::defaultOutputFor (const juce::File& input)
{
    return input.withFileExtension (".mid");
}

juce::String Converter::applyParameter (MoonwhisperProcessor& processor, const juce::String& id,
                                        const juce::String& text)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        return "unknown parameter '" + id + "'";

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
        {
            if (choice->choices[i].equalsIgnoreCase (text))
            {
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) i));
                return {};
            }
        }
        return "invalid value '" + text + "' for --" + id + " (choose " + choice->choices.joinIntoString (", ") + ")";
    }

    const auto range = parameter->getNormalisableRange();
    const bool integer = dynamic_cast<juce::AudioParameterInt*> (parameter) != nullptr;
    const bool valid = isStrictNumber (text) && (! integer || ! text.containsChar ('.'));
    const double value = text.getDoubleValue();
    if (! valid || ! std::isfinite (value) || value < range.start - 1e-9 || value > range.end + 1e-9)
    {
        return "invalid value '" + text + "' for --" + id + " (use " + (integer ? "a whole number " : "a number ")
               + juce::String (range.start) + " to " + juce::String (range.end) + ")";
    }
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    return {};
}

ConversionResult Converter::run (const ConverterOptions& options, const Progress& progress)
{
    const auto& input = options.input;
    const auto output = options.output == juce::File() ? defaultOutputFor (input) : options.output;

    if (! input.existsAsFile())
        return failure (1, "cannot open '" + input.getFullPathName() + "': "
                               + (input.isDirectory() ? "it is a directory" : "no such file"));
    if (output == input)
        return failure (2, "the output would overwrite the input '" + input.getFullPathName() + "'");
    if (output.isDirectory())
        return failure (1, "cannot write '" + output.getFullPathName() + "': it is a directory");
    const auto folder = output.getParentDirectory();
    if (! folder.isDirectory())
        return failure (1, "cannot write '" + output.getFullPathName() + "': no such folder");
    if (! folder.hasWriteAccess() || (output.exists() && ! output.hasWriteAccess()))
        return failure (1, "cannot write '" + output.getFullPathName() + "': permission denied");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    if (reader == nullptr)
        return failure (1, "cannot read '" + input.getFullPathName()
                               + "': not a WAV, AIFF, FLAC or Ogg Vorbis audio file");
    const int channels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    if (channels < 1 || channels > 2)
        return failure (1, "cannot convert '" + input.getFullPathName() + "': it has " + juce::String (channels)
                               + " channels (mono or stereo only)");
    if (! (sampleRate >= 1000.0 && sampleRate <= 1.0e6))
        return failure (1, "cannot convert '" + input.getFullPathName() + "': unsupported sample rate "
                               + juce::String (sampleRate));

    MoonwhisperProcessor processor;
    for (const auto& [id, text] : options.parameterValues)
        if (auto error = applyParameter (processor, id, text); error.isNotEmpty())
            return failure (2, error);

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return failure (1, "the processor refused a " + set.getDescription() + " layout");

    const int blockSize = options.blockSize;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    ConversionResult result;
    result.sampleRate = sampleRate;
    const juce::int64 total = reader->lengthInSamples;

    for (juce::int64 position = 0; position < total; position += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, total - position);
        buffer.setSize (channels, n, false, false, true);
        if (! reader->read (&buffer, 0, n, position, true, channels > 1))
            return failure (1, "cannot read '" + input.getFullPathName() + "': the audio data ends early or is damaged");

        processor.processBlock (buffer, midi);
        for (const auto metadata : midi)
        {
            auto message = metadata.getMessage();
            message.setTimeStamp ((double) (position + metadata.samplePosition) / sampleRate);
            result.events.addEvent (message);
        }
        if (progress)
            progress ((double) (position + n) / (double) total);
    }
    result.samples = total;

    const double endSeconds = (double) total / sampleRate;
    std::vector<ConvertedNote> unfinished;
    result.notes = collectNotes (result.events, endSeconds, unfinished);

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::textMetaEvent (3, "MOONWHISPER"), 0.0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    for (int i = 0; i < result.events.getNumEvents(); ++i)
    {
        auto message = result.events.getEventPointer (i)->message;
        message.setTimeStamp (std::round (message.getTimeStamp() * ticksPerSecond));
        track.addEvent (message);
    }
    // Close whatever still sounds when the file ends, so no note hangs on the receiver.
    const double endTick = std::round (endSeconds * ticksPerSecond);
    for (const auto& note : unfinished)
        track.addEvent (juce::MidiMessage::noteOff (note.channel, note.note), endTick);
    track.addEvent (juce::MidiMessage::endOfTrack(), endTick);
    track.sort();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (track);

    juce::TemporaryFile temporary (output);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk())
            return failure (1, "cannot write '" + output.getFullPathName() + "': " + stream.getStatus().getErrorMessage());
        if (! file.writeTo (stream, 1))
            return failure (1, "cannot write '" + output.getFullPathName() + "'");
        stream.flush();
        if (stream.getStatus().failed())
            return failure (1, "cannot write '" + output.getFullPathName() + "': " + stream.getStatus().getErrorMessage());
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return failure (1, "cannot write '" + output.getFullPathName() + "': the file could not be replaced");

    return result;
}

juce::String Converter::formatNotes (const std::vector<ConvertedNote>& notes)
{
    juce::String text = "   start  note        vel  duration\n";
    for (const auto& n : notes)
    {
        const auto name = juce::MidiMessage::getMidiNoteName (n.note, true, true, 4);
        text << juce::String (n.startSeconds, 3).paddedLeft (' ', 7) << " s  "
             << (name + " (" + juce::String (n.note) + ")").paddedRight (' ', 10) << "  "
             << juce::String (n.velocity).paddedLeft (' ', 3) << "  " << juce::String (n.durationSeconds, 3).paddedLeft (' ', 6)
             << " s\n";
    }
    return text;
}
