#include "tools/Converter.h"

#include "analysis/Decimator.h"
#include "analysis/DrumHitDetector.h"
#include "analysis/NoteSegmenter.h"
#include "analysis/PitchFrontEnd.h"
#include "analysis/Resampler.h"
#include "core/DrumPads.h"
#include "core/MoonwhisperProcessor.h"
#include "sound/MelodySynth.h"
#include "tools/NoteList.h"
#include "tools/PianoRoll.h"
#include "tools/GridQuantizer.h"
#include "tools/OutputFile.h"
#include "tools/AudioOutFormat.h"
#include "tools/TemporaryFiles.h"
#include "tools/AudioInput.h"
#include "tools/KeyDetector.h"
#include "tools/KeyNames.h"
#include "core/ScaleTable.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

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

// The note sounding on `channel` at `time` (one starting then included), -1 for none. The
// notes are in time order and each channel holds few at once: look back from the last one
// started by then.
int noteSoundingAt (const std::vector<ConvertedNote>& notes, double time, int channel)
{
    auto after = std::upper_bound (notes.begin(), notes.end(), time,
                                   [] (double t, const ConvertedNote& n) { return t < n.startSeconds; });
    for (int back = 0; back < 4 && after != notes.begin(); ++back)
    {
        const auto& note = *--after;
        if (note.channel == channel && (time < note.startSeconds + note.durationSeconds || note.startSeconds == time))
            return (int) (after - notes.begin());
    }
    return -1;
}

// The events with every note moved by the quantizer. Each channel's melody is one voice, and
// so is each drum note's run of hits: a voice stays one (GridQuantizer::applyToVoice), so no
// note stacks on another or shrinks to nothing, and moving notes never makes them overlap. A
// pitch bend moves with the note that sounds when it is sent, to the same place within it.
juce::MidiMessageSequence quantizeEvents (const juce::MidiMessageSequence& events, double endSeconds,
                                          const GridQuantizer& quantizer)
{
    std::vector<ConvertedNote> unfinished;
    const auto notes = collectNotes (events, endSeconds, unfinished);
    std::vector<GridQuantizer::Span> spans (notes.size());
    std::vector<size_t> into (notes.size());
    std::vector<bool> placed (notes.size(), false);
    for (size_t first = 0; first < notes.size(); ++first)
    {
        if (placed[first])
            continue;
        const auto sameVoice = [&] (const ConvertedNote& n)
        { return n.channel == notes[first].channel && (n.channel != 10 || n.note == notes[first].note); };
        std::vector<size_t> voice;
        std::vector<GridQuantizer::Span> heard;
        std::vector<int> pitches;
        for (size_t i = first; i < notes.size(); ++i)
            if (! placed[i] && sameVoice (notes[i]))
            {
                voice.push_back (i);
                heard.push_back ({ notes[i].startSeconds, notes[i].startSeconds + notes[i].durationSeconds });
                pitches.push_back (notes[i].note);
                placed[i] = true;
            }
        std::vector<size_t> merged;
        const auto moved = quantizer.applyToVoice (heard, pitches, merged);
        for (size_t v = 0; v < voice.size(); ++v)
        {
            spans[voice[v]] = moved[v];
            into[voice[v]] = voice[merged[v]];
        }
    }
    // The heard span of each kept note with the notes merged into it.
    std::vector<GridQuantizer::Span> heard (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        heard[i] = { notes[i].startSeconds, notes[i].startSeconds + notes[i].durationSeconds };
    for (size_t i = 0; i < notes.size(); ++i)
        if (into[i] != i)
            heard[into[i]].end = std::max (heard[into[i]].end, heard[i].end);

    // At one time: note-offs first, then bends and the rest, then note-ons.
    juce::MidiMessageSequence moved;
    for (size_t i = 0; i < notes.size(); ++i)
        if (into[i] == i)
            moved.addEvent (juce::MidiMessage::noteOff (notes[i].channel, notes[i].note, (juce::uint8) 0), spans[i].end);
    for (int e = 0; e < events.getNumEvents(); ++e)
    {
        auto message = events.getEventPointer (e)->message;
        if (message.isNoteOnOrOff())
            continue;
        if (message.isPitchWheel())
        {
            const double t = message.getTimeStamp();
            if (const int k = noteSoundingAt (notes, t, message.getChannel()); k >= 0)
            {
                const size_t kept = into[(size_t) k];
                const auto& from = heard[kept];
                const auto& to = spans[kept];
                const double length = from.end - from.start;
                const double within = length > 0.0 ? (t - from.start) / length : 0.0;
                message.setTimeStamp (to.start + juce::jlimit (0.0, 1.0, within) * (to.end - to.start));
            }
        }
        moved.addEvent (message);
    }
    for (size_t i = 0; i < notes.size(); ++i)
        if (into[i] == i)
            moved.addEvent (juce::MidiMessage::noteOn (notes[i].channel, notes[i].note, (juce::uint8) notes[i].velocity),
                            spans[i].start);
    return moved;
}

// The plug-in writes a drum note when the hit's capture is complete: the onset test confirms
// a hit two to three hops after it starts (the flux peak must be followed by a lower frame),
// then 1024 samples are captured, so the note comes about 30 ms late at 44.1 kHz (more for a
// soft attack), with its note-off one sample later. A file is for reading and editing: each
// hit moves back by that delay and lasts drumNoteSeconds (less when the same note strikes
// again sooner).
constexpr double drumNoteSeconds = 0.060;

// Offline tracking analyses every file at this rate (the rate the detector's window, hop and
// the segmenter's frame counts were chosen at), whatever rate it was recorded at.
constexpr double offlineAnalysisRate = 44100.0;

// Notes found at the analysis rate, moved onto the file's own samples.
void placeOnFileSamples (std::vector<SegmentedNote>& notes, const Resampler& resampler)
{
    if (resampler.passesThrough())
        return;
    for (auto& note : notes)
    {
        note.start = resampler.toInput (note.start);
        note.end = std::max (note.start + 1, resampler.toInput (note.end));
        for (auto& bend : note.bends)
            bend.position = std::clamp (resampler.toInput (bend.position), note.start, note.end - 1);
    }
    // Still one voice: a note ends no later than the next one starts.
    for (size_t i = 0; i + 1 < notes.size(); ++i)
        notes[i].end = std::clamp (notes[i].end, notes[i].start + 1, std::max (notes[i].start + 1, notes[i + 1].start));
}

// Below this rate a recording has lost part of what offline tracking hears at 44.1 kHz.
constexpr double fullBandRate = 16000.0;

juce::String narrowBandWarning (const juce::File& file, double sampleRate)
{
    return "'" + file.getFullPathName() + "' is sampled at " + juce::String (juce::roundToInt (sampleRate))
           + " Hz: it holds only the sound below " + juce::String (sampleRate / 2000.0, 1)
           + " kHz, so some notes may be missed or split (more with telephone audio, whose 300 Hz cut-off"
             " removes a low voice's fundamental); 16 kHz or more gives the notes a 44.1 kHz recording gives";
}

int drumNoteDelaySamples (double sampleRate)
{
    // Detection lag (measured on sharp hits at known times: 220 to 360 samples) plus the
    // capture, in analysis samples, times the decimation above 50 kHz.
    constexpr int detectionLag = 288;
    return (detectionLag + DrumHitDetector::captureLength) * Decimator::factorFor (sampleRate);
}

juce::MidiMessageSequence placeDrumHits (const juce::MidiMessageSequence& events, double delaySeconds)
{
    std::vector<juce::MidiMessage> hits;
    juce::MidiMessageSequence placed;
    for (const auto* e : events)
    {
        const auto& m = e->message;
        if (m.getChannel() != 10 || ! m.isNoteOnOrOff())
            placed.addEvent (m);
        else if (m.isNoteOn())
            hits.push_back (m.withTimeStamp (std::max (0.0, m.getTimeStamp() - delaySeconds)));
    }
    for (size_t i = 0; i < hits.size(); ++i)
    {
        double end = hits[i].getTimeStamp() + drumNoteSeconds;
        for (size_t j = i + 1; j < hits.size(); ++j)
            if (hits[j].getNoteNumber() == hits[i].getNoteNumber())
            {
                end = std::min (end, hits[j].getTimeStamp());
                break;
            }
        placed.addEvent (hits[i]);
        placed.addEvent (juce::MidiMessage::noteOff (10, hits[i].getNoteNumber(), (juce::uint8) 0), end);
    }
    placed.sort();
    placed.updateMatchedPairs();
    return placed;
}

// The audio written by --audio-out stays below full scale: samples up to limiterKnee pass
// unchanged, louder ones bend smoothly toward limiterCeiling, which they never reach. The dry
// voice with the built-in sound on top easily peaks above 1 when the voice was normalised.
constexpr float limiterKnee = 0.8f;
constexpr float limiterCeiling = 0.98f;

float softLimit (float x) noexcept
{
    const float magnitude = std::abs (x);
    if (magnitude <= limiterKnee)
        return x;
    const float room = limiterCeiling - limiterKnee;
    return std::copysign (limiterKnee + room * std::tanh ((magnitude - limiterKnee) / room), x);
}

// The sound after the input ends: the notes' release and the echo. Blocks are passed on while
// something is heard; it ends once tailQuietSeconds have stayed below tailFloor (longer than
// the echo's delay, so a gap between two repeats does not end it), or after tailMaxSeconds.
// The quiet blocks at its very end are left out.
class AudioTail
{
public:
    using Sink = std::function<bool (const juce::AudioBuffer<float>&, int numSamples)>;

    AudioTail (const Sink& sinkToUse, double sampleRate)
        : sink (sinkToUse),
          quietLimit ((juce::int64) (tailQuietSeconds * sampleRate)),
          maxLength ((juce::int64) (tailMaxSeconds * sampleRate))
    {
    }

    // Takes samples [start, start + n) of `block`. Returns false when writing failed.
    bool add (const juce::AudioBuffer<float>& block, int start, int n)
    {
        if (finished() || n <= 0)
            return true;
        length += n;
        const int channels = block.getNumChannels();
        if (held.getNumChannels() != channels)
            held.setSize (channels, 0);
        if (block.getMagnitude (start, n) < tailFloor)
        {
            quietFor += n;
            const int at = held.getNumSamples();
            held.setSize (channels, at + n, true, false, true);
            for (int ch = 0; ch < channels; ++ch)
                held.copyFrom (ch, at, block, ch, start, n);
            if (quietFor >= quietLimit)
                held.setSize (channels, 0);
            return true;
        }
        quietFor = 0;
        if (held.getNumSamples() > 0 && ! sink (held, held.getNumSamples()))
            return false;
        held.setSize (channels, 0);
        juce::AudioBuffer<float> part (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            part.copyFrom (ch, 0, block, ch, start, n);
        return sink (part, n);
    }

    bool finished() const noexcept { return quietFor >= quietLimit || length >= maxLength; }

private:
    static constexpr double tailQuietSeconds = 0.5;
    static constexpr double tailMaxSeconds = 30.0;
    static constexpr float tailFloor = 1.0e-4f;   // -80 dBFS

    Sink sink;
    juce::int64 quietLimit, maxLength;
    juce::int64 quietFor = 0, length = 0;
    juce::AudioBuffer<float> held;
};

// Every note-on given one velocity, or scaled so that the loudest is 127.
void setVelocities (juce::MidiMessageSequence& events, ConverterOptions::Velocity choice, int fixed)
{
    int loudest = 0;
    for (const auto* e : events)
        if (e->message.isNoteOn())
            loudest = std::max (loudest, (int) e->message.getVelocity());
    for (auto* e : events)
    {
        auto& m = e->message;
        if (! m.isNoteOn())
            continue;
        const int velocity = choice == ConverterOptions::Velocity::fixed
                                 ? fixed
                                 : (int) std::lround (m.getVelocity() * 127.0 / std::max (loudest, 1));
        m.setVelocity ((float) juce::jlimit (1, 127, velocity) / 127.0f);
    }
}
} // namespace

namespace
{
// How the user named the parameter on the command line.
juce::String optionName (const juce::String& id)
{
    if (id.startsWith ("padNote"))
        return "--pad-note " + juce::String (drumPadNames[(size_t) juce::jlimit (0, 7, id.getTrailingIntValue())]);
    return "--" + id;
}
} // namespace

int Converter::microsecondsPerQuarter (double bpm)
{
    return (int) std::lround (60.0e6 / bpm);
}

double Converter::ticksPerSecondAt (double bpm)
{
    return ticksPerQuarter * 1.0e6 / microsecondsPerQuarter (bpm);
}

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
        return "invalid value '" + text + "' for " + optionName (id) + " (choose " + choice->choices.joinIntoString (", ") + ")";
    }

    const auto range = parameter->getNormalisableRange();
    const bool integer = dynamic_cast<juce::AudioParameterInt*> (parameter) != nullptr;
    const bool valid = isStrictNumber (text) && (! integer || ! text.containsChar ('.'));
    const double value = text.getDoubleValue();
    if (! valid || ! std::isfinite (value) || value < range.start - 1e-9 || value > range.end + 1e-9)
    {
        return "invalid value '" + text + "' for " + optionName (id) + " (use " + (integer ? "a whole number " : "a number ")
               + juce::String (range.start) + " to " + juce::String (range.end) + ")";
    }
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    return {};
}

namespace
{
juce::String checkWritable (const juce::File& target)
{
    return OutputFile (target).check();
}

// A state block as the plug-in saves it ("VC2!"), or the standalone program's settings file,
// which keeps the block in base 64 under "filterState".
juce::String readStateBlock (const juce::File& file, juce::MemoryBlock& block)
{
    if (! file.existsAsFile())
        return "cannot open '" + file.getFullPathName() + "': no such file";
    if (! file.loadFileAsData (block))
        return "cannot read '" + file.getFullPathName() + "'";

    if (block.getSize() < 4 || std::memcmp (block.getData(), "VC2!", 4) != 0)
    {
        juce::MemoryBlock fromSettings;
        if (auto xml = juce::parseXML (file))
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                if (value->getStringAttribute ("name") == "filterState")
                    fromSettings.fromBase64Encoding (value->getStringAttribute ("val"));
        block.swapWith (fromSettings);   // (copying an empty block trips JUCE's memcpy)
    }
    if (MoonwhisperProcessor::parseStateBlock (block.getData(), (int) block.getSize()) == nullptr)
        return "cannot use '" + file.getFullPathName() + "': not a saved MOONWHISPER state";
    return {};
}

// The gain that brings a recording to the normalized peak (1 for silence or when not asked).
float inputGain (juce::AudioFormatReader& reader, bool normalize)
{
    if (! normalize || reader.lengthInSamples <= 0)
        return 1.0f;
    juce::Range<float> levels[2];
    reader.readMaxLevels (0, reader.lengthInSamples, levels, (int) juce::jmin (2u, reader.numChannels));
    float peak = 0.0f;
    for (int ch = 0; ch < (int) juce::jmin (2u, reader.numChannels); ++ch)
        peak = juce::jmax (peak, std::abs (levels[ch].getStart()), std::abs (levels[ch].getEnd()));
    return peak > 1.0e-6f ? ConverterOptions::normalizePeak / peak : 1.0f;
}

// The input's peak and its loudest level as the pitch detector measures it: the RMS of the
// mono mix over 1024 samples, every 256 samples; and the loudest level of either channel
// alone, which tells whether the two cancel in that mix.
struct InputLevels
{
    float peak = 0.0f;
    float loudest = 0.0f;
    float loudestChannel = 0.0f;
    bool stereo = false;
};

InputLevels measureLevels (juce::AudioFormatReader& reader, float gain)
{
    InputLevels levels;
    const int window = 1024, hop = 256, block = 65536;
    const int channels = (int) juce::jmin (2u, reader.numChannels);
    levels.stereo = channels > 1;
    // The last `window` squares of the mix and of each channel, rings.
    std::array<std::vector<float>, 3> squares;
    for (auto& ring : squares)
        ring.assign ((size_t) window, 0.0f);
    std::array<double, 3> sums {};
    juce::AudioBuffer<float> buffer (channels, block);
    juce::int64 count = 0;
    for (juce::int64 position = 0; position < reader.lengthInSamples; position += block)
    {
        const int n = (int) std::min<juce::int64> (block, reader.lengthInSamples - position);
        buffer.clear();
        reader.read (&buffer, 0, n, position, true, channels > 1);
        for (int i = 0; i < n; ++i, ++count)
        {
            const float left = buffer.getSample (0, i) * gain;
            const float right = channels > 1 ? buffer.getSample (1, i) * gain : left;
            levels.peak = std::max ({ levels.peak, std::abs (left), std::abs (right) });
            const float x[3] = { (left + right) * 0.5f, left, right };
            for (size_t k = 0; k < 3; ++k)
            {
                auto& slot = squares[k][(size_t) (count % window)];
                sums[k] += (double) x[k] * x[k] - slot;
                slot = x[k] * x[k];
            }
            if (count + 1 >= window && (count + 1) % hop == 0)
            {
                auto rms = [&] (size_t k) { return (float) std::sqrt (std::max (0.0, sums[k]) / window); };
                levels.loudest = std::max (levels.loudest, rms (0));
                levels.loudestChannel = std::max ({ levels.loudestChannel, rms (1), rms (2) });
            }
        }
    }
    if (count > 0 && count < window)
    {
        auto rms = [&] (size_t k) { return (float) std::sqrt (std::max (0.0, sums[k]) / (double) count); };
        levels.loudest = rms (0);
        levels.loudestChannel = std::max (rms (1), rms (2));
    }
    return levels;
}

juce::String decibels (float level)
{
    return juce::String (20.0 * std::log10 (std::max (level, 1.0e-6f)), 1) + " dB";
}

// Why nothing was heard, and what to try, from what was measured.
juce::String nothingHeard (const InputLevels& levels, float gate, bool drums, bool normalized)
{
    const juce::String what = drums ? "no hits heard" : "no notes heard";
    if (levels.peak <= 0.0f)
        return what + ": the input is silent";
    auto rms = [] (float level) { return juce::String (level, 4) + " RMS (" + decibels (level) + ")"; };

    // The processor hears the mono mix: a channel inverted against the other cancels it.
    if (levels.stereo && levels.loudestChannel >= gate && levels.loudest < 0.1f * levels.loudestChannel)
        return what + ": the left and right channels cancel each other in the mono mix that is heard (one of them is "
                      "probably inverted): each reaches " + rms (levels.loudestChannel) + " but their mix only "
               + rms (levels.loudest) + "; invert one channel, or keep one, and convert again";

    auto text = what + ": the input peaks at " + decibels (levels.peak) + "FS";
    const auto tryNormalize = normalized ? juce::String() : juce::String ("--normalize, or ");
    if (drums)
        return text + "; try " + tryNormalize + "a higher --sensitivity";
    text << " and its loudest level is " << rms (levels.loudest);
    if (levels.loudest < gate)
    {
        const double suggested = juce::jlimit (-60.0, -22.0, std::floor (20.0 * std::log10 (std::max (levels.loudest, 1.0e-6f))) - 6.0);
        return text + ", below the gate " + juce::String (gate, 4) + " (" + decibels (gate) + "); try " + tryNormalize
               + "--gate " + juce::String ((int) suggested) + "dB";
    }
    // Quiet, though its loudest moment passes the gate: most of the voice may still lie
    // below it, and --normalize lifts all of it.
    if (! normalized && levels.peak < 0.5f * ConverterOptions::normalizePeak)
        return text + ", above the gate " + juce::String (gate, 4) + " (" + decibels (gate)
               + ") only at its loudest; try --normalize, which raises the peak to -1 dBFS";
    return text + ", above the gate " + juce::String (gate, 4) + " (" + decibels (gate)
           + "), but no steady pitch was found in it; is it a sung melody?";
}

// Free mode's bend range as the pitch-bend-range RPN on the melody channel, closed again with
// the null RPN so later data entry changes nothing.
void addBendRange (juce::MidiMessageSequence& track, int semitones)
{
    const int controllers[][2] = { { 101, 0 }, { 100, 0 }, { 6, semitones }, { 101, 127 }, { 100, 127 } };
    for (const auto& [number, value] : controllers)
        track.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 0.0);
}

juce::MemoryBlock midiFileBytes (const juce::MidiMessageSequence& events, const std::vector<ConvertedNote>& unfinished,
                                 double endSeconds, double bpm, int bendRange)
{
    const double ticksPerSecond = Converter::ticksPerSecondAt (bpm);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::textMetaEvent (3, "MOONWHISPER"), 0.0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (Converter::microsecondsPerQuarter (bpm)), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    if (bendRange > 0)
        addBendRange (track, bendRange);
    // A pitch bend that repeats the channel's last one says nothing: it is left out.
    std::array<int, 16> lastBend;
    lastBend.fill (-1);
    for (int i = 0; i < events.getNumEvents(); ++i)
    {
        auto message = events.getEventPointer (i)->message;
        if (message.isPitchWheel())
        {
            auto& last = lastBend[(size_t) juce::jlimit (0, 15, message.getChannel() - 1)];
            if (message.getPitchWheelValue() == last)
                continue;
            last = message.getPitchWheelValue();
        }
        message.setTimeStamp (std::round (message.getTimeStamp() * ticksPerSecond));
        track.addEvent (message);
    }
    // Close whatever still sounds when the file ends, so no note hangs on the receiver.
    double endTick = std::round (endSeconds * ticksPerSecond);
    if (events.getNumEvents() > 0)
        endTick = std::max (endTick, std::round (events.getEndTime() * ticksPerSecond));
    for (const auto& note : unfinished)
        track.addEvent (juce::MidiMessage::noteOff (note.channel, note.note), endTick);
    track.addEvent (juce::MidiMessage::endOfTrack(), endTick);
    track.sort();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (Converter::ticksPerQuarter);
    file.addTrack (track);
    juce::MemoryOutputStream stream;
    file.writeTo (stream, 1);
    return stream.getMemoryBlock();
}
} // namespace

namespace
{
// Hears the melody once with offline tracking in Chromatic mode (whatever tracking converts
// it), estimates its key and scale from the notes, then converts in Scale mode with them, or
// in Chromatic mode when no key explains the notes (or only reports them for --print-key).
// --print-key and the conversion decide alike: the same hearing, the same parts estimated.
ConversionResult runWithKeyDetection (const ConverterOptions& given, const Converter::Progress& progress)
{
    // An input that can be read only once (standard input, a pipe) is heard twice from a copy.
    std::unique_ptr<AudioInput::Copy> copy;
    ConverterOptions options = given;
    if (AudioInput::readsOnce (given.input))
    {
        juce::String error;
        copy = AudioInput::Copy::make (given.input, error);
        if (copy == nullptr)
            return failure (1, error);
        options.input = copy->getFile();
        options.inputs = { options.input };
    }
    const bool onlyPrint = options.printKey;
    ConverterOptions first = options;
    first.keyAuto = first.scaleAuto = first.printKey = false;
    first.noMidi = true;
    first.output = first.notesFile = first.audioOut = first.plotFile = first.saveStateFile = juce::File();
    first.quantizeGrid = 0.0;
    first.velocity = ConverterOptions::Velocity::heard;
    first.tracking = ConverterOptions::Tracking::offline;
    first.parameterValues.emplace_back ("pitchMode", "Chromatic");
    Converter::Progress firstProgress;
    if (progress)
        firstProgress = [&progress, onlyPrint] (double f) { progress (onlyPrint ? f : 0.5 * f); };

    auto heard = Converter::run (first, firstProgress);
    if (heard.exitCode != 0)
        return heard;
    if (heard.drums)
        return failure (2, "the key is found in a sung melody: --key auto, --scale auto and --print-key need Melody mode");

    KeyDetector detector;
    for (const auto& note : heard.notes)
        if (note.channel == 1)
            detector.addNote (note.note, note.durationSeconds);
    const auto estimate = detector.estimate (options.estimatesKey() ? KeyDetector::any : heard.key,
                                             options.estimatesScale() ? KeyDetector::any : heard.scale);
    juce::String line, used;
    if (estimate.valid && estimate.fits)
    {
        line = juce::String (KeyDetector::describe (estimate));
        used = juce::String (KeyNames::name (estimate.key, estimate.scale));
    }
    else if (estimate.valid)
    {
        line = "none fits: even " + juce::String (KeyNames::name (estimate.key, estimate.scale)) + " holds only "
               + juce::String ((int) std::floor (100.0f * estimate.inScale)) + "% of the notes, so they "
               + (onlyPrint ? "would be" : "were") + " converted in Chromatic mode rather than moved to wrong ones";
        used = "Chromatic";
    }
    if (onlyPrint)
    {
        heard.detectedKey = line;
        heard.keyUsed = used;
        return heard;
    }

    ConverterOptions second = options;
    second.keyAuto = second.scaleAuto = false;
    if (estimate.valid && estimate.fits)
    {
        const juce::StringArray keys { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        second.parameterValues.emplace_back ("key", keys[estimate.key]);
        second.parameterValues.emplace_back ("scale", scaleTable[(size_t) estimate.scale].name);
    }
    second.parameterValues.emplace_back ("pitchMode", estimate.valid && ! estimate.fits ? "Chromatic" : "Scale");
    Converter::Progress secondProgress;
    if (progress)
        secondProgress = [&progress] (double f) { progress (0.5 + 0.5 * f); };
    auto result = Converter::run (second, secondProgress);
    if (result.exitCode == 0 && estimate.valid)
    {
        result.detectedKey = line;
        result.keyUsed = used;
    }
    else if (result.exitCode == 0 && ! result.notes.empty())
        result.warnings.add ("no key found in the first hearing; the notes were quantized to the key and scale given");
    return result;
}
} // namespace

ConversionResult Converter::run (const ConverterOptions& options, const Progress& progress)
{
    if (AudioInput::isStandardInput (options.input) && options.output == juce::File() && ! options.noMidi && ! options.printKey
        && ! options.midiToStandardOutput)
        return failure (2, "standard input has no name to name the MIDI file after: give -o FILE");
    if (options.input != juce::File() && (options.keyAuto || options.scaleAuto || options.printKey))
        return runWithKeyDetection (options, progress);

    const auto& input = options.input;
    const bool convert = input != juce::File();
    const bool writeMidi = convert && ! options.noMidi;
    const bool midiToStandardOutput = writeMidi && options.midiToStandardOutput;
    auto output = options.output == juce::File() && writeMidi && ! midiToStandardOutput ? defaultOutputFor (input) : options.output;
    if (writeMidi && options.outputFolder)
        output = options.output.getChildFile (input.getFileNameWithoutExtension() + ".mid");
    OutputFile midiFile (output, midiToStandardOutput ? OutputFile::Destination::standardOutput : OutputFile::Destination::file);

    // Every file is checked before any work starts.
    juce::String error;
    std::unique_ptr<AudioInput> reader;
    if (convert)
    {
        reader = AudioInput::open (input, error);
        if (reader == nullptr)
            return failure (1, error);
    }
    if (writeMidi)
    {
        if (output == input)
            return failure (2, "the output would overwrite the input '" + input.getFullPathName() + "'");
        if (options.outputFolder)
            if (auto message = OutputFile::createFolder (options.output); message.isNotEmpty())
                return failure (1, message);
        if (auto message = midiFile.check(); message.isNotEmpty())
            return failure (1, message);
    }
    // Each output names a file of its own, apart from the input and the outputs before it; only
    // a character device such as /dev/null may take several.
    const std::pair<const char*, juce::File> namedOutputs[] = {
        { "--audio-out", options.audioOut },
        { "--plot", options.plotFile },
        { "--save-state", options.saveStateFile },
        { "--notes", options.notesFile },
    };
    std::vector<juce::File> taken { input, output };
    for (const auto& [option, file] : namedOutputs)
    {
        if (file == juce::File())
            continue;
        for (const auto& other : taken)
            if (file == other && ! OutputFile::isCharacterDevice (file))
                return failure (2, juce::String (option) + " must name a file of its own");
        if (auto message = checkWritable (file); message.isNotEmpty())
            return failure (1, message);
        taken.push_back (file);
    }
    std::vector<std::unique_ptr<AudioInput>> teachReaders;
    for (const auto& [pad, file] : options.teachFiles)
    {
        teachReaders.push_back (AudioInput::open (file, error));
        if (teachReaders.back() == nullptr)
            return failure (1, error);
    }
    juce::StringArray warnings;
    if (convert)
        warnings.add (reader->truncationWarning());
    for (const auto& teachReader : teachReaders)
        warnings.add (teachReader->truncationWarning());
    warnings.removeEmptyStrings();
    juce::MemoryBlock state = options.stateData;
    if (options.stateFile != juce::File() && state.isEmpty())
        if (auto message = readStateBlock (options.stateFile, state); message.isNotEmpty())
            return failure (1, message);

    // The state first, then every option given on the command line over it.
    MoonwhisperProcessor processor;
    if (! state.isEmpty())
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        juce::AudioBuffer<float> none (2, 0);
        juce::MidiBuffer midi;
        processor.processBlock (none, midi);   // takes over the loaded training set
    }
    bool modeGiven = false;
    for (const auto& [id, text] : options.parameterValues)
    {
        if (auto message = applyParameter (processor, id, text); message.isNotEmpty())
            return failure (2, message);
        modeGiven = modeGiven || id == "mode";
    }
    // Pads are taught to play drums: teaching chooses Drums unless --mode says otherwise.
    if (! options.teachFiles.empty() && ! modeGiven)
        applyParameter (processor, "mode", "Drums");

    // Without --audio-out nobody hears the built-in sound, so the synths stay silent while files
    // are processed (the MIDI does not depend on them); the choice is put back before a state
    // is saved.
    auto* sound = processor.parameters.getParameter ("internalSound");
    const float chosenSound = sound->getValue();
    if (options.audioOut == juce::File())
        sound->setValueNotifyingHost (0.0f);

    const int blockSize = options.blockSize;
    const int drumFlush = 2048;   // lets a capture that starts at the very end complete
    auto* mode = processor.parameters.getParameter ("mode");
    const float chosenMode = mode->getValue();

    // Teaching: each recording runs through Drums mode with its pad selected.
    std::vector<TaughtPad> taught;
    for (size_t t = 0; t < options.teachFiles.size(); ++t)
    {
        const auto& [pad, file] = options.teachFiles[t];
        mode->setValueNotifyingHost (mode->convertTo0to1 (1.0f));
        processor.setTeachPad (pad);
        const int before = processor.countPadExamples (pad);
        const float gain = inputGain (*teachReaders[t], options.normalize);
        if (auto message = processFile (processor, *teachReaders[t], file, blockSize, drumFlush, gain, {}, {});
            message.isNotEmpty())
            return failure (1, message);
        processor.setTeachPad (-1);
        const int hits = processor.countPadExamples (pad) - before;
        if (hits == 0)
            return failure (1, "no hits found in '" + file.getFullPathName() + "' to teach " + drumPadNames[(size_t) pad]);
        auto same = std::find_if (taught.begin(), taught.end(), [pad = pad] (const TaughtPad& p) { return p.pad == pad; });
        if (same != taught.end())
            same->hits += hits;
        else
            taught.push_back ({ pad, hits });
    }
    mode->setValueNotifyingHost (chosenMode);
    for (const auto& teachReader : teachReaders)
        if (auto clipped = teachReader->clipWarning(); clipped.isNotEmpty())
            warnings.add (clipped);

    ConversionResult result;
    result.taught = taught;
    result.warnings = warnings;
    juce::MemoryBlock midiBytes, plotBytes;
    juce::String noteList;
    std::unique_ptr<OutputFile> audioFile;
    if (convert)
    {
        const bool drums = (int) processor.parameters.getRawParameterValue ("mode")->load() == 1;
        result.drums = drums;
        result.key = (int) processor.parameters.getRawParameterValue ("key")->load();
        result.scale = (int) processor.parameters.getRawParameterValue ("scale")->load();
        if (drums && processor.getClassifier().countExamples() == 0)
            return failure (2, "Drums mode needs taught pads: teach them with --teach PAD=FILE (see --help)");

        const double sampleRate = reader->sampleRate;
        result.sampleRate = sampleRate;
        if (! drums && options.tracking == ConverterOptions::Tracking::offline && sampleRate < fullBandRate)
            result.warnings.add (narrowBandWarning (input, sampleRate));
        // The plug-in's own tracking: Steady writes each note its latency after it began; a host
        // that compensates moves it back, and so does the converter (processFile runs the
        // processor past the end by that latency).
        const bool plugInTracking = drums || options.tracking != ConverterOptions::Tracking::offline;
        if (! drums && plugInTracking)
            processor.parameters.getParameter ("tracking")
                ->setValueNotifyingHost (options.tracking == ConverterOptions::Tracking::steady ? 1.0f : 0.0f);
        // Only the tracking that runs has a latency: offline notes are placed where they were
        // sung, whatever tracking a loaded state chose.
        auto sink = [&result, &processor, sampleRate, plugInTracking] (const juce::MidiMessage& message, juce::int64 position)
        {
            auto timed = message;
            const auto latency = plugInTracking ? (juce::int64) processor.latencyForTracking() : 0;
            timed.setTimeStamp ((double) std::max<juce::int64> (0, position - latency) / sampleRate);
            result.events.addEvent (timed);
        };
        // The processed audio, in the format its name asks for, put in place with the other outputs.
        std::unique_ptr<juce::AudioFormatWriter> audioWriter;
        if (options.audioOut != juce::File())
        {
            audioFile = std::make_unique<OutputFile> (options.audioOut);
            auto format = AudioOutFormat::forFile (options.audioOut);
            if (format == nullptr)
                return failure (2, "--audio-out writes " + juce::String (AudioOutFormat::extensions) + " audio, not '"
                                       + options.audioOut.getFileName() + "'");
            juce::String message;
            auto stream = audioFile->openForWriter (message);
            if (stream == nullptr)
                return failure (1, message);
            audioWriter = AudioOutFormat::createWriter (*format, stream.get(), sampleRate, 2);
            if (audioWriter == nullptr)
                return failure (1, "cannot write '" + options.audioOut.getFullPathName() + "': " + format->getFormatName()
                                       + " cannot hold stereo audio at " + juce::String (sampleRate) + " Hz");
            stream.release();   // the writer owns it
        }
        AudioSink audio;
        if (audioWriter != nullptr)
            audio = [&audioWriter, limited = juce::AudioBuffer<float>()] (const juce::AudioBuffer<float>& block, int n) mutable
            {
                limited.makeCopyOf (block, true);
                for (int ch = 0; ch < limited.getNumChannels(); ++ch)
                    for (auto* x = limited.getWritePointer (ch), *last = x + n; x != last; ++x)
                        *x = softLimit (*x);
                return audioWriter->writeFromAudioSampleBuffer (limited, 0, n);
            };

        const float gain = inputGain (*reader, options.normalize);
        const auto message = plugInTracking
                                 ? processFile (processor, *reader, input, blockSize, drums ? drumFlush : 0, gain, sink, progress, audio)
                                 : transcribeFile (processor, *reader, input, blockSize, gain, sink, progress, audio);
        if (message.isNotEmpty())
            return failure (1, audioFile != nullptr && audioFile->writeError().isNotEmpty() ? audioFile->writeError() : message);
        if (auto clipped = reader->clipWarning(); clipped.isNotEmpty())
            result.warnings.add (clipped);
        audioWriter.reset();   // completes the audio file's header; it is put in place below

        result.samples = reader->lengthInSamples;
        const double endSeconds = (double) result.samples / sampleRate;
        if (drums)
            result.events = placeDrumHits (result.events, drumNoteDelaySamples (sampleRate) / sampleRate);
        if (options.quantizeGrid > 0.0)
        {
            const double step = options.quantizeGrid * microsecondsPerQuarter (options.tempo) / 1.0e6;
            result.events = quantizeEvents (result.events, endSeconds, GridQuantizer (step, options.quantizeStrength));
        }
        if (options.velocity != ConverterOptions::Velocity::heard)
            setVelocities (result.events, options.velocity, options.fixedVelocity);
        std::vector<ConvertedNote> unfinished;
        result.notes = collectNotes (result.events, endSeconds, unfinished);
        for (auto& note : result.notes)
            if (note.channel == 10)
                for (int pad = 0; pad < numDrumPads && note.pad < 0; ++pad)
                    if ((int) processor.parameters.getRawParameterValue ("padNote" + juce::String (pad))->load() == note.note)
                        note.pad = pad;
        // Free mode: each pitch bend belongs to the melody note sounding when it is sent (one
        // sent with a note-on, just before it, belongs to that note).
        result.freeMode = ! drums && (int) processor.parameters.getRawParameterValue ("pitchMode")->load() == 2;
        if (result.freeMode)
        {
            const float bendRange = processor.readTrackerSettings().bendRange;
            for (int i = 0; i < result.events.getNumEvents(); ++i)
            {
                const auto& wheel = result.events.getEventPointer (i)->message;
                if (! wheel.isPitchWheel())
                    continue;
                const double t = wheel.getTimeStamp();
                const int k = noteSoundingAt (result.notes, t, wheel.getChannel());
                ConvertedNote* owner = k >= 0 ? &result.notes[(size_t) k] : nullptr;
                if (owner != nullptr)
                {
                    const int value = wheel.getPitchWheelValue();
                    owner->bends.push_back ({ t, value, (float) (value - 8192) / 8192.0f * bendRange });
                }
            }
        }
        if (result.notes.empty())
            result.warnings.add (nothingHeard (measureLevels (*reader, gain), processor.readTrackerSettings().gate, drums,
                                               options.normalize));
        if (writeMidi)
            midiBytes = midiFileBytes (result.events, unfinished, endSeconds, options.tempo,
                                       result.freeMode ? (int) processor.readTrackerSettings().bendRange : 0);
        if (options.notesFile != juce::File())
        {
            NoteList::Format format;
            NoteList::formatFor (options.notesFile, format);
            noteList = NoteList::format (format, result.notes, result.freeMode);
        }

        if (options.plotFile != juce::File())
        {
            PianoRoll::Format format;
            PianoRoll::formatFor (options.plotFile, format);
            plotBytes = PianoRoll::encode (format, result.notes, PianoRoll::columnsOf (*reader), endSeconds);
            if (plotBytes.isEmpty())
                return failure (1, "cannot draw '" + options.plotFile.getFullPathName() + "'");
        }
    }

    sound->setValueNotifyingHost (chosenSound);

    juce::MemoryBlock stateBytes;
    if (options.saveStateFile != juce::File() || options.keepState)
        processor.getStateInformation (stateBytes);
    if (options.keepState)
        result.state = stateBytes;

    // Each output is put in place whole; when one fails, the error says which were written before it.
    auto failed = [&result] (const juce::String& message)
    {
        juce::StringArray before;
        for (const auto& done : result.written)
            before.add (done.where);
        return failure (1, before.isEmpty() ? message : message + " (written before it: " + before.joinIntoString (", ") + ")");
    };
    const auto notesHeard = juce::String (result.notes.size()) + (result.notes.size() == 1 ? " note" : " notes");
    if (writeMidi)
    {
        if (auto message = midiFile.write (midiBytes.getData(), midiBytes.getSize()); message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ notesHeard, midiFile.name() });
    }
    if (options.notesFile != juce::File() && convert)
    {
        const auto bytes = noteList.toStdString();
        if (auto message = OutputFile::write (options.notesFile, bytes.data(), bytes.size()); message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ notesHeard, options.notesFile.getFullPathName() });
    }
    if (audioFile != nullptr)
    {
        if (auto message = audioFile->finish(); message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ "the audio", options.audioOut.getFullPathName() });
    }
    if (options.plotFile != juce::File() && convert)
    {
        if (auto message = OutputFile::write (options.plotFile, plotBytes.getData(), plotBytes.getSize()); message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ "the plot", options.plotFile.getFullPathName() });
    }
    if (options.saveStateFile != juce::File())
    {
        if (auto message = OutputFile::write (options.saveStateFile, stateBytes.getData(), stateBytes.getSize());
            message.isNotEmpty())
            return failed (message);
        result.written.push_back ({ "the state", options.saveStateFile.getFullPathName() });
    }
    return result;
}

juce::String Converter::processFile (MoonwhisperProcessor& processor, juce::AudioFormatReader& reader,
                                     const juce::File& file, int blockSize, int flushSamples, float gain,
                                     const MidiSink& sink, const Progress& progress, const AudioSink& audio)
{
    // The written audio is stereo, so the chorus and the ping-pong echo are heard: a mono file
    // is given to the processor on both channels, which it hears as the same mono signal.
    const int channels = (int) reader.numChannels;
    const int busChannels = audio ? 2 : channels;
    const auto set = busChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return "the processor refused a " + set.getDescription() + " layout";

    processor.setRateAndBufferSizeDetails (reader.sampleRate, blockSize);
    processor.prepareToPlay (reader.sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (busChannels, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    const juce::int64 total = reader.lengthInSamples;
    // A plug-in latency (Steady tracking) is run out too, so its last notes come out.
    const juce::int64 end = total + flushSamples + processor.latencyForTracking();
    AudioTail tail (audio, reader.sampleRate);
    const auto cannotWrite = juce::String ("cannot write the audio output");

    for (juce::int64 position = 0; position < end || (audio && ! tail.finished()); position += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, position < end ? end - position : blockSize);
        buffer.setSize (busChannels, n, false, false, true);
        buffer.clear();
        const int fromFile = (int) juce::jlimit<juce::int64> (0, n, total - position);
        if (fromFile > 0 && ! reader.read (&buffer, 0, fromFile, position, true, channels > 1))
            return "cannot read '" + file.getFullPathName() + "': the audio data ends early or is damaged";
        if (channels == 1 && busChannels == 2)
            buffer.copyFrom (1, 0, buffer, 0, 0, fromFile);
        if (gain != 1.0f)
            buffer.applyGain (gain);

        processor.reserveTrainingRoom();   // no message loop runs here: teaching needs room
        processor.processBlock (buffer, midi);
        if (audio)
        {
            if (fromFile > 0 && ! audio (buffer, fromFile))
                return cannotWrite;
            if (! tail.add (buffer, fromFile, n - fromFile))
                return cannotWrite;
        }
        if (sink && position < end)
            for (const auto metadata : midi)
                sink (metadata.getMessage(), position + metadata.samplePosition);
        if (progress)
            progress ((double) std::min (position + n, total) / (double) std::max<juce::int64> (total, 1));
    }
    return {};
}

juce::String Converter::transcribeFile (MoonwhisperProcessor& processor, juce::AudioFormatReader& reader,
                                        const juce::File& file, int blockSize, float gain, const MidiSink& sink,
                                        const Progress& progress, const AudioSink& audio)
{
    const double rate = reader.sampleRate;
    const int channels = (int) juce::jlimit (1u, 2u, reader.numChannels);
    const juce::int64 total = reader.lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, blockSize);

    // The analysis the plug-in runs, on the mono mix brought to one analysis rate whatever the
    // file's rate: the detector's window and hop, and the segmenter's frames, then mean the same
    // times and lags at 16 kHz as at 192 kHz. Positions are analysis samples until the notes
    // are placed back on the file's samples; a 44.1 kHz file passes through untouched.
    Resampler resampler (rate, offlineAnalysisRate);
    std::vector<float> analysisInput;
    std::vector<PitchFrame> frames;
    frames.reserve ((size_t) (resampler.toOutput (total) / 256 + 1));
    juce::int64 analysed = 0;   // analysis samples given to the detector

    // Low voices: the detector's 1024-sample window reaches down to about 86 Hz; the front
    // end's second detector, at half the rate, is asked when the first hears nothing low
    // enough in a window loud enough to be sung.
    PitchFrontEnd frontEnd;
    frontEnd.prepare (offlineAnalysisRate);
    frontEnd.useLowVoice (processor.readTrackerSettings().gate);

    auto readBlock = [&] (juce::int64 position, int n)
    {
        buffer.setSize ((int) reader.numChannels, n, false, false, true);
        buffer.clear();
        const bool read = reader.read (&buffer, 0, n, position, true, reader.numChannels > 1);
        if (gain != 1.0f)
            buffer.applyGain (gain);
        return read;
    };
    const auto damaged = "cannot read '" + file.getFullPathName() + "': the audio data ends early or is damaged";

    std::vector<float> mono ((size_t) blockSize);
    for (juce::int64 position = 0; position < total; position += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, total - position);
        if (! readBlock (position, n))
            return damaged;
        PitchFrontEnd::mixToMono (buffer.getReadPointer (0), channels > 1 ? buffer.getReadPointer (1) : nullptr, n, mono.data());
        analysisInput.clear();
        resampler.process (mono.data(), n, analysisInput);
        if (position + n >= total)
            resampler.finish (analysisInput);
        for (const float x : analysisInput)
        {
            const juce::int64 at = analysed++;
            if (const auto r = frontEnd.analyse (x); r.valid)
                frames.push_back ({ at, r.frequency, r.clarity, r.level });
        }
        if (progress)
            progress ((double) (position + n) / (double) std::max<juce::int64> (total, 1) * (audio ? 0.5 : 1.0));
    }

    const auto settings = processor.readTrackerSettings();
    auto notes = NoteSegmenter().segment (frames, settings, (int64_t) frontEnd.getDetector().getWindowSize());
    placeOnFileSamples (notes, resampler);

    // The notes as MIDI, in time order: bends, note-on, bends while held, note-off.
    std::vector<std::pair<juce::int64, juce::MidiMessage>> events;
    for (const auto& note : notes)
    {
        if (settings.pitchMode == TrackerSettings::Free && ! note.bends.empty())
            events.emplace_back (note.start, juce::MidiMessage::pitchWheel (1, note.bends.front().value));
        events.emplace_back (note.start, juce::MidiMessage::noteOn (1, note.note, (juce::uint8) note.velocity));
        for (size_t b = 1; b < note.bends.size(); ++b)
            events.emplace_back (note.bends[b].position, juce::MidiMessage::pitchWheel (1, note.bends[b].value));
        events.emplace_back (note.end, juce::MidiMessage::noteOff (1, note.note, (juce::uint8) 0));
    }
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    if (sink)
        for (const auto& [position, message] : events)
            sink (message, position);
    if (! audio)
        return {};

    // The built-in sound playing those notes, block by block, each event at its sample, in
    // stereo, and on after the input until its release and echo have died away.
    const bool monitor = processor.parameters.getRawParameterValue ("monitor")->load() >= 0.5f;
    const bool sound = processor.parameters.getRawParameterValue ("internalSound")->load() >= 0.5f;
    MelodySynth synth;
    synth.prepare (rate);
    juce::AudioBuffer<float> out (2, blockSize);
    AudioTail tail (audio, rate);
    size_t next = 0;
    for (juce::int64 position = 0; position < total || ! tail.finished(); position += blockSize)
    {
        const int fromFile = (int) juce::jlimit<juce::int64> (0, blockSize, total - position);
        const int n = fromFile > 0 ? fromFile : blockSize;
        out.setSize (2, n, false, false, true);
        out.clear();
        if (fromFile > 0)
        {
            if (! readBlock (position, n))
                return damaged;
            if (monitor)
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, 0, buffer, juce::jmin (ch, buffer.getNumChannels() - 1), 0, n);
        }
        float* left = out.getWritePointer (0);
        float* right = out.getWritePointer (1);
        int done = 0;
        while (done < n)
        {
            while (next < events.size() && events[next].first <= position + done)
            {
                const auto& m = events[next++].second;
                if (m.isNoteOn())
                    synth.noteOn (m.getNoteNumber(), (float) m.getVelocity() / 127.0f);
                else if (m.isNoteOff())
                    synth.noteOff (m.getNoteNumber());
                else if (m.isPitchWheel())
                    synth.setBend ((float) (m.getPitchWheelValue() - 8192) * (1.0f / 8192.0f) * settings.bendRange);
            }
            const juce::int64 until = next < events.size() ? std::min<juce::int64> (events[next].first, position + n) : position + n;
            const int length = (int) std::max<juce::int64> (1, until - position - done);
            if (sound)
                synth.render (left + done, right + done, length);
            done += length;
        }
        if (fromFile > 0 ? ! audio (out, n) : ! tail.add (out, 0, n))
            return "cannot write the audio output";
        if (progress && fromFile > 0)
            progress (0.5 + 0.5 * (double) (position + n) / (double) std::max<juce::int64> (total, 1));
    }
    return {};
}

juce::StringArray ConversionResult::taughtLines() const
{
    juce::StringArray lines;
    for (const auto& t : taught)
        lines.add (juce::String (drumPadNames[(size_t) t.pad]) + ": " + juce::String (t.hits) + (t.hits == 1 ? " hit" : " hits"));
    return lines;
}

juce::String Converter::formatNotes (const std::vector<ConvertedNote>& notes)
{
    juce::String text = "   start  note        vel  duration\n";
    for (const auto& n : notes)
    {
        const auto name = n.pad >= 0 ? juce::String (drumPadNames[(size_t) n.pad])
                                     : juce::MidiMessage::getMidiNoteName (n.note, true, true, 4);
        text << juce::String (n.startSeconds, 3).paddedLeft (' ', 7) << " s  "
             << (name + " (" + juce::String (n.note) + ")").paddedRight (' ', 14) << "  "
             << juce::String (n.velocity).paddedLeft (' ', 3) << "  " << juce::String (n.durationSeconds, 3).paddedLeft (' ', 6)
             << " s\n";
    }
    return text;
}
