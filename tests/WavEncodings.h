#pragma once

#include <juce_core/juce_core.h>

#include "tools/files/WavVariantReader.h"

#include <vector>

// WAV files in the encodings JUCE's writer does not make, encoded here from float samples
// (-1..1): 64-bit float, G.711 mu-law and A-law, IMA ADPCM and Microsoft ADPCM. Each
// channel is a vector of the same length.
namespace wavencodings
{
using Encoding = WavVariantReader::Encoding;

juce::MemoryBlock encode (Encoding encoding, const std::vector<std::vector<float>>& channels, int sampleRate);

const char* nameOf (Encoding encoding);
} // namespace wavencodings
