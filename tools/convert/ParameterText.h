#pragma once

#include <juce_core/juce_core.h>

class MoonwhisperProcessor;

// The processor's parameters as the command line gives them.
class ParameterText
{
public:
    // Sets a parameter from its command-line text: a choice by its text (any case), a
    // number within the parameter's range. Returns an empty string or the error line.
    static juce::String apply (MoonwhisperProcessor& processor, const juce::String& id, const juce::String& text);
};
