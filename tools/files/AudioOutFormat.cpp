/*
 * Maps a file name's extension to a JUCE audio format and builds a writer for that format. Callers
 * take the format from forFile first; createWriter then works out bit depth and quality from the
 * object's runtime type, so the extension is not needed again.
 */
#include "tools/files/AudioOutFormat.h"

const char* const AudioOutFormat::extensions = ".wav, .flac, .aiff (.aif) or .ogg";

std::unique_ptr<juce::AudioFormat> AudioOutFormat::forFile (const juce::File& file)
{
    // Lowercased, so "TAKE.WAV" matches ".wav".
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension.isEmpty() || extension == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (extension == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    if (extension == ".aiff" || extension == ".aif")
        return std::make_unique<juce::AiffAudioFormat>();
    if (extension == ".ogg")
        return std::make_unique<juce::OggVorbisAudioFormat>();
    return nullptr;
}

std::unique_ptr<juce::AudioFormatWriter> AudioOutFormat::createWriter (juce::AudioFormat& format, juce::OutputStream* stream,
                                                                       double sampleRate, int channels)
{
    const bool vorbis = dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr;
    const bool flac = dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr;
    // FLAC goes to 24 bits here; Vorbis takes floats, and its quality index is tenths of 0..1.
    const int bits = vorbis ? 32 : 24;
    // For FLAC the index is the compression level, which changes size and speed but not the sound;
    // WAV and AIFF have no quality choice.
    const int quality = vorbis ? 6 : (flac ? 5 : 0);
    return std::unique_ptr<juce::AudioFormatWriter> (
        format.createWriterFor (stream, sampleRate, (unsigned int) channels, bits, {}, quality));
}
