#include "core/plugin/MoonwhisperProcessor.h"

// The entry point that JUCE's VST3, LV2 and standalone wrappers call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MoonwhisperProcessor();
}
