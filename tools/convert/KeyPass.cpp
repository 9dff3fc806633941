/*
 * Runs the caller's conversion up to twice on the same input: a first hearing that only collects
 * notes, then the real one with the key and scale found. The notes pass through KeyDetector, and
 * its estimate decides the parameter values appended to the second set of options. A failed or
 * drum-mode first hearing ends the run before anything is estimated.
 */
#include "tools/convert/KeyPass.h"

#include "core/shared/ParameterTable.h"
#include "core/shared/ScaleTable.h"
#include "core/shared/TrackerSettings.h"
#include "tools/files/AudioInput.h"
#include "tools/convert/KeyDetector.h"
#include "tools/convert/KeyNames.h"

#include <cmath>
#include <memory>

ConversionResult KeyPass::run (const ConverterOptions& given, const ConversionProgress& progress, const Convert& convert)
{
    // An input that can be read only once (standard input, a pipe) is heard twice from a copy.
    std::unique_ptr<AudioInput::Copy> copy;
    ConverterOptions options = given;
    if (AudioInput::readsOnce (given.input))
    {
        juce::String error;
        copy = AudioInput::Copy::make (given.input, error);
        if (copy == nullptr)
            return ConversionResult::failure (1, error);
        // Both conversions read this file, so `copy` is declared outside the block and lives until
        // the function returns.
        options.input = copy->getFile();
        options.inputs = { options.input };
    }
    const bool onlyPrint = options.printKey;
    ConverterOptions first = options;
    // With the output paths emptied as well, the first hearing works on plain options and has no
    // file named to write.
    first.keyAuto = first.scaleAuto = first.printKey = false;
    first.noMidi = true;
    first.output = first.notesFile = first.audioOut = first.plotFile = first.saveStateFile = juce::File();
    first.quantizeGrid = 0.0;
    first.velocity = ConverterOptions::Velocity::heard;
    first.tracking = ConverterOptions::Tracking::offline;
    first.parameterValues.emplace_back (ParameterId::pitchMode, ParameterChoices::pitchMode[TrackerSettings::Chromatic]);
    ConversionProgress firstProgress;
    // When two conversions follow each other, each gets half the range: 0.4 is reported as 0.2
    // here and as 0.7 in the second.
    if (progress)
        firstProgress = [&progress, onlyPrint] (double f) { progress (onlyPrint ? f : 0.5 * f); };

    auto heard = convert (first, firstProgress);
    if (heard.exitCode != 0)
        return heard;
    if (heard.drums)
        return ConversionResult::failure (2, "the key is found in a sung melody: --key auto, --scale auto and --print-key need Melody mode");

    KeyDetector detector;
    for (const auto& note : heard.notes)
        if (note.channel == 1)
            detector.addNote (note.note, note.durationSeconds);
    // A part not being estimated is pinned to the value the first conversion reports, so a given
    // key leaves 8 candidates and a given scale 12.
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
        // Rounded down so the figure agrees with the verdict: a share of 0.919 misses the 92%
        // needed and prints as 91%, not 92%.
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
        second.parameterValues.emplace_back (ParameterId::key, keyNames[(size_t) estimate.key]);
        second.parameterValues.emplace_back (ParameterId::scale, scaleTable[(size_t) estimate.scale].name);
    }
    // Without a valid estimate the mode is still Scale, using the key and scale already in the
    // options.
    const int pitchMode = estimate.valid && ! estimate.fits ? TrackerSettings::Chromatic : TrackerSettings::Scale;
    second.parameterValues.emplace_back (ParameterId::pitchMode, ParameterChoices::pitchMode[pitchMode]);
    ConversionProgress secondProgress;
    if (progress)
        secondProgress = [&progress] (double f) { progress (0.5 + 0.5 * f); };
    auto result = convert (second, secondProgress);
    // The second conversion uses the given tracking, so it can yield notes even when the first
    // heard none; only then is the warning added.
    if (result.exitCode == 0 && estimate.valid)
    {
        result.detectedKey = line;
        result.keyUsed = used;
    }
    else if (result.exitCode == 0 && ! result.notes.empty())
        result.warnings.add ("no key found in the first hearing; the notes were quantized to the key and scale given");
    return result;
}
