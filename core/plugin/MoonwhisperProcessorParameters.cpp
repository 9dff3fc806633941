// The processor's parameters, one per row of the parameter table, as JUCE parameters.
#include "core/plugin/MoonwhisperProcessor.h"

#include "core/shared/ParameterTable.h"

// Walks the parameter table in order and lets each row's kind pick the JUCE parameter class,
// casting the row's numbers to the type that class takes. The returned layout owns the parameters.
juce::AudioProcessorValueTreeState::ParameterLayout MoonwhisperProcessor::createParameterLayout()
{
    using namespace juce;
    AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : parameterTable)
    {
        // The version is JUCE's hint for Audio Unit ordering: a parameter added later needs a
        // higher one, or it can shift those already published.
        const ParameterID id { row.id, row.version };
        switch (row.kind)
        {
            case ParameterKind::choice:
                // The default is a zero-based index into the choices, so 1 selects the second.
                layout.add (std::make_unique<AudioParameterChoice> (
                    id, row.name, StringArray (row.choices, row.numChoices), (int) row.defaultValue));
                break;
            case ParameterKind::number:
                layout.add (std::make_unique<AudioParameterFloat> (
                    id, row.name,
                    NormalisableRange<float> ((float) row.low, (float) row.high, (float) row.step, (float) row.skew),
                    (float) row.defaultValue));
                break;
            case ParameterKind::integer:
                // The casts drop fractions: a bound of 2.5 would become 2.
                layout.add (std::make_unique<AudioParameterInt> (id, row.name, (int) row.low, (int) row.high,
                                                                 (int) row.defaultValue));
                break;
            case ParameterKind::toggle:
                // Any non-zero default means on.
                layout.add (std::make_unique<AudioParameterBool> (id, row.name, row.defaultValue != 0.0));
                break;
        }
    }
    return layout;
}
