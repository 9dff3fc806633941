/*
 * Opens the recordings and the saved state, and offers helpers that read, scale and measure audio
 * block by block. The opened readers are kept as members, while the rest is static and works on
 * whatever reader or file it is passed. Functions that can fail return either false with an error
 * line or the error line itself, empty meaning success. Silence and unreadable audio lead to
 * neutral values in the level functions rather than to errors.
 */
#include "tools/convert/ConversionInputs.h"

#include <array>
#include <cmath>

#include "core/plugin/MoonwhisperProcessor.h"

#include <cmath>
#include <cstring>

bool ConversionInputs::openInput (const ConverterOptions& options, juce::String& error)
{
    // No input is a success that leaves the reader null, so callers have to tell this case apart
    // before they use it.
    if (options.input == juce::File())
        return true;
    input = AudioInput::open (options.input, error);
    return input != nullptr;
}

bool ConversionInputs::openTeachFiles (const ConverterOptions& options, juce::String& error)
{
    for (const auto& [pad, file] : options.teachFiles)
    {
        // The reader is stored before it is tested, so a failed call leaves a null at the end of
        // the list. headerWarnings follows these pointers without a test and may run only after
        // success.
        teach.push_back (AudioInput::open (file, error));
        if (teach.back() == nullptr)
            return false;
    }
    return true;
}

juce::StringArray ConversionInputs::headerWarnings() const
{
    juce::StringArray warnings;
    if (input != nullptr)
        warnings.add (input->truncationWarning());
    if (input != nullptr)
        warnings.add (input->unsetLengthWarning());
    for (const auto& teachReader : teach)
    {
        warnings.add (teachReader->truncationWarning());
        warnings.add (teachReader->unsetLengthWarning());
    }
    warnings.removeEmptyStrings();
    return warnings;
}

juce::StringArray ConversionInputs::readingWarnings (const AudioInput& file, bool normalized)
{
    juce::StringArray warnings { file.nonNumberWarning(), normalized ? juce::String() : file.beyondFullScaleWarning(),
                                 file.clipWarning() };
    warnings.removeEmptyStrings();
    return warnings;
}

juce::String ConversionInputs::readState (const ConverterOptions& options, juce::MemoryBlock& state)
{
    // Assigning an empty block copies from a null pointer: only a block that holds bytes is copied.
    state.reset();
    if (! options.stateData.isEmpty())
        state = options.stateData;
    // A block in stateData wins, and the file is read only when there is none. A batch relies on
    // this to pass on a taught state without a file.
    if (options.stateFile != juce::File() && state.isEmpty())
        return readStateBlock (options.stateFile, state);
    return {};
}

juce::String ConversionInputs::readStateBlock (const juce::File& file, juce::MemoryBlock& block)
{
    if (file.isDirectory())
        return "cannot use '" + file.getFullPathName() + "': it is a folder, not a saved state";
    if (! file.existsAsFile())
        return "cannot open '" + file.getFullPathName() + "': no such file";
    if (! file.loadFileAsData (block))
        return "cannot read '" + file.getFullPathName() + "'";

    // The size is tested first because memcmp reads four bytes. Anything without the mark is tried
    // as a settings file.
    if (block.getSize() < 4 || std::memcmp (block.getData(), "VC2!", 4) != 0)
    {
        // Stays empty when the file is not XML or has no such entry; if several match, the last
        // one is kept. Either way parseStateBlock below has the final word, for blocks from both
        // kinds of file.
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

float ConversionInputs::gain (juce::AudioFormatReader& reader, bool normalize)
{
    if (! normalize || reader.lengthInSamples <= 0)
        return 1.0f;
    juce::Range<float> levels[2];
    // Only the first two channels count towards the peak, even when the file has more.
    reader.readMaxLevels (0, reader.lengthInSamples, levels, (int) juce::jmin (2u, reader.numChannels));
    float peak = 0.0f;
    // A range runs from the lowest to the highest sample, so both ends matter: -0.5 to 0.25 has a
    // peak of 0.5, and the gain is then normalizePeak / 0.5. Peaks up to 1.0e-6 are left alone,
    // which avoids a division by zero and a huge gain on near silence.
    for (int ch = 0; ch < (int) juce::jmin (2u, reader.numChannels); ++ch)
        peak = juce::jmax (peak, std::abs (levels[ch].getStart()), std::abs (levels[ch].getEnd()));
    return peak > 1.0e-6f ? ConverterOptions::normalizePeak / peak : 1.0f;
}

juce::String ConversionInputs::narrowBandWarning (const juce::File& file, double sampleRate, Hearing hearing)
{
    // Exactly 16000 Hz gives no warning. Dividing by 2000 gives half the rate in kHz, so 8000 Hz
    // reads as 4.0 kHz.
    if (sampleRate >= fullBandRate)
        return {};
    const auto start = "'" + file.getFullPathName() + "' is sampled at " + juce::String (juce::roundToInt (sampleRate))
                       + " Hz: it holds only the sound below " + juce::String (sampleRate / 2000.0, 1) + " kHz, so ";
    if (hearing == Hearing::hits)
        return start + "some hits may be missed or taken for the wrong pad (a hat's or a snare's hiss lies above it); "
                       "record at 16 kHz or more";
    const juce::String notes = "some notes may be missed or split (more with telephone audio, whose 300 Hz cut-off"
                               " removes a low voice's fundamental)";
    if (hearing == Hearing::notes)
        return start + notes + "; record at 16 kHz or more";
    return start + notes + "; 16 kHz or more gives the notes a 44.1 kHz recording gives";
}

bool ConversionInputs::readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, juce::int64 position,
                                  int n, float gain)
{
    // The last argument keeps the allocated memory when it is large enough, so a loop over blocks
    // does not allocate each time. Old samples may remain after that, hence the clearing.
    buffer.setSize ((int) reader.numChannels, n, false, false, true);
    buffer.clear();
    const bool read = reader.read (&buffer, 0, n, position, true, reader.numChannels > 1);
    if (gain != 1.0f)
        buffer.applyGain (gain);
    return read;
}

// Slides a 512-sample window along the recording in steps of 128, keeping the last four hop sums
// in a ring instead of adding up every window afresh.
float ConversionInputs::loudestLevelDb (juce::AudioFormatReader& reader, float gain)
{
    // Sums of squares over hops of 128 samples; a frame is four of them.
    constexpr int hop = 128, hopsPerFrame = 4, block = hop * 256;
    std::array<double, hopsPerFrame> recent {};
    // These live outside the block loop, so a hop or a window may span two blocks.
    double loudest = 0.0, hopSum = 0.0;
    int inHop = 0, hops = 0;
    juce::AudioBuffer<float> buffer;
    for (juce::int64 position = 0; position < reader.lengthInSamples; position += block)
    {
        const int n = (int) std::min<juce::int64> (block, reader.lengthInSamples - position);
        // A failed read ends the measurement, and the loudest window found up to there is used.
        if (! readBlock (reader, buffer, position, n, gain))
            break;
        const float* left = buffer.getReadPointer (0);
        const float* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : left;
        for (int i = 0; i < n; ++i)
        {
            const double x = 0.5 * ((double) left[i] + right[i]);
            // One NaN or infinity would spoil the sum, so such a sample counts as silence.
            hopSum += std::isfinite (x) ? x * x : 0.0;
            if (++inHop < hop)
                continue;
            // The fifth hop overwrites the first, and so on; the order within the ring does not
            // matter to the sum. Until four hops are complete nothing is measured, so a recording
            // under 512 samples yields -120.
            recent[(size_t) (hops++ % hopsPerFrame)] = hopSum;
            hopSum = 0.0;
            inHop = 0;
            if (hops >= hopsPerFrame)
                loudest = std::max (loudest, recent[0] + recent[1] + recent[2] + recent[3]);
        }
    }
    // The small term keeps the logarithm finite: a sum of 0 gives 10 * log10 (1.0e-12) = -120. A
    // constant 0.5 sums to 128 over the window, a mean of 0.25, or about -6 dB.
    return (float) (10.0 * std::log10 (loudest / (hop * hopsPerFrame) + 1.0e-12));
}

juce::String ConversionInputs::damaged (const juce::File& file)
{
    return "cannot read '" + file.getFullPathName() + "': the audio data ends early or is damaged";
}
