/*
 * Converts a list of recordings on several threads: each worker takes the next index from a shared
 * atomic counter and calls Converter::run on its own copy of the options. When pads are to be
 * taught, run does that first and hands the resulting state block to every file's copy. Results go
 * into the outcome slot with the input's index, so they keep the order of the inputs whichever
 * finishes first. The totals, the progress fractions and the callbacks share one mutex. run does
 * not call checkOutputs, so clashes between paths are found only if the caller asks for them
 * beforehand.
 */
#include "tools/convert/BatchConverter.h"
#include "tools/files/AudioInput.h"

#include "tools/convert/ConversionOutputs.h"
#include "tools/files/FileIdentity.h"
#include "tools/files/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

juce::File BatchConverter::outputFor (const ConverterOptions& options, const juce::File& input)
{
    if (options.noMidi)
        return {};
    // Only the extension is replaced, so a.wav and a.flac both become a.mid in the folder;
    // checkOutputs reports such a pair.
    if (options.output != juce::File())
        return options.output.getChildFile (input.getFileNameWithoutExtension() + ".mid");
    return ConversionOutputs::defaultMidiFileFor (input);
}

// Returns an empty string when nothing clashes. inputs[i] and targets[i] both belong to
// options.inputs[i], which is what lets the second loop compare by index.
juce::String BatchConverter::checkOutputs (const ConverterOptions& options)
{
    if (options.noMidi || options.printKey)
        return {};
    // Every MIDI file by what its path finally names (links followed, hard links alike), against
    // every file the batch reads and every other MIDI file.
    std::vector<FileIdentity> inputs, targets;
    for (const auto& input : options.inputs)
        inputs.push_back (FileIdentity::of (input));
    std::vector<std::pair<juce::String, FileIdentity>> read;
    for (const auto& [pad, file] : options.teachFiles)
        read.emplace_back ("the teaching file", FileIdentity::of (file));
    if (options.stateFile != juce::File())
        read.emplace_back ("the state it starts from", FileIdentity::of (options.stateFile));
    for (size_t i = 0; i < options.inputs.size(); ++i)
    {
        if (AudioInput::isStandardInput (options.inputs[i]) && options.output == juce::File())
            return "standard input has no name to name the MIDI file after: give -o FOLDER";
        targets.push_back (FileIdentity::of (outputFor (options, options.inputs[i])));
    }
    for (size_t i = 0; i < options.inputs.size(); ++i)
    {
        const auto target = outputFor (options, options.inputs[i]);
        // Every input is compared, i itself included, since a recording could carry the very name
        // its MIDI file would get. Targets are compared only for j > i, so a target never meets
        // itself and a pair is reported once.
        for (size_t j = 0; j < options.inputs.size(); ++j)
        {
            if (inputs[j] == targets[i])
                return "'" + options.inputs[i].getFullPathName() + "' would be written over the input '"
                       + options.inputs[j].getFullPathName() + "'";
            if (j > i && targets[j] == targets[i])
                return "'" + options.inputs[i].getFullPathName() + "' and '" + options.inputs[j].getFullPathName()
                       + "' would both write '" + target.getFullPathName() + "'";
        }
        for (const auto& [what, identity] : read)
            if (identity == targets[i])
                return "'" + options.inputs[i].getFullPathName() + "' would be written over " + what + " '"
                       + target.getFullPathName() + "'";
    }
    return {};
}

int BatchConverter::jobsFor (const ConverterOptions& options)
{
    return options.jobs > 0 ? options.jobs : std::max (1, juce::SystemStats::getNumCpus());
}

// A failed file adds nothing to the notes, and exit codes 1 and 2 together leave 2. It does not
// lock: the workers call it with the mutex held.
void BatchConverter::count (const Outcome& outcome, Summary& summary)
{
    if (outcome.result.exitCode != 0)
    {
        ++summary.failed;
        summary.exitCode = std::max (summary.exitCode, outcome.result.exitCode);
    }
    else
        summary.notes += outcome.result.notes.size();
}

void BatchConverter::runOne (const ConverterOptions& options, std::vector<Outcome>& outcomes, Summary& summary,
                             const Finished& finished, const Progress& progress)
{
    // Stays empty when the caller wants no progress, so that an empty std::function is never
    // called. The lambda holds a reference to progress, which is enough because it is used only
    // while Converter::run is running.
    Converter::Progress fileProgress;
    if (progress)
        fileProgress = [&progress] (double fraction) { progress (0, 1, fraction); };
    auto result = Converter::run (options, fileProgress);
    outcomes.assign (1, { options.input, options.output, std::move (result) });
    summary = { 1, 0, 0, 0 };
    count (outcomes[0], summary);
    if (finished)
        finished (outcomes[0]);
}

bool BatchConverter::run (const ConverterOptions& options, ConversionResult& teaching, std::vector<Outcome>& outcomes,
                          Summary& summary, const Finished& finished, const Progress& progress, const Taught& taught)
{
    // A batch of one works from options.input and options.output, not from inputs[0], so the
    // caller has to have set them.
    if (options.inputs.size() <= 1)
    {
        runOne (options, outcomes, summary, finished, progress);
        return true;
    }

    // A folder given with a trailing '/' is created.
    if (options.output != juce::File() && ! options.noMidi)
        if (auto message = OutputFile::createFolder (options.output); message.isNotEmpty())
        {
            teaching.exitCode = 1;
            teaching.error = message;
            return false;
        }

    // The pads are taught once; every file starts from the state that teaching left.
    ConverterOptions each = options;
    // A run without an input only teaches. Every output is cleared so that this run writes no
    // file, and keepState makes it return the taught state in teaching.state.
    if (! options.teachFiles.empty())
    {
        ConverterOptions teach = options;
        teach.input = juce::File();
        teach.inputs.clear();
        teach.output = teach.notesFile = teach.audioOut = teach.plotFile = teach.saveStateFile = juce::File();
        teach.noMidi = false;
        teach.keyAuto = teach.scaleAuto = teach.printKey = false;
        teach.keepState = true;
        teaching = Converter::run (teach);
        if (teaching.exitCode != 0)
            return false;
        if (taught)
            taught (teaching);
        // The taught state already builds on the state file, so both sources are dropped: left in
        // place, teachFiles would teach the pads again for every recording.
        each.teachFiles.clear();
        each.stateFile = juce::File();
        each.stateData = teaching.state;
    }

    const int files = (int) options.inputs.size();
    // Sized before any thread starts and never resized after, so a worker's reference to its slot
    // stays valid.
    outcomes.assign ((size_t) files, {});
    summary = { files, 0, 0, 0 };
    std::vector<double> fractions ((size_t) files, 0.0);
    int done = 0;
    std::mutex lock;
    std::atomic<int> next { 0 };

    auto work = [&]
    {
        // The atomic increment gives each index to exactly one worker. With 3 files and 2 workers,
        // indices 0 to 2 are converted, then each worker draws one index too many (3 and 4) and
        // stops.
        for (int i = next++; i < files; i = next++)
        {
            auto fileOptions = each;
            fileOptions.input = options.inputs[(size_t) i];
            fileOptions.inputs = { fileOptions.input };
            fileOptions.output = outputFor (options, fileOptions.input);
            // The output is now a complete file path. With the flag still set, midiPathFor would
            // add the name a second time, giving out/take.mid/take.mid.
            fileOptions.outputFolder = false;
            fileOptions.outputChosen = true;   // INPUT.mid, or NAME.mid in -o FOLDER
            Converter::Progress fileProgress;
            if (progress)
                fileProgress = [&, i] (double fraction)
                {
                    // The callback runs with the mutex held, so calls never overlap, but a slow
                    // one holds up the other workers. The fraction is the mean over all files:
                    // with 4 files, one done and one halfway, it is 1.5 / 4 = 0.375.
                    const std::lock_guard<std::mutex> guard (lock);
                    fractions[(size_t) i] = fraction;
                    double sum = 0.0;
                    for (double f : fractions)
                        sum += f;
                    progress (done, files, sum / files);
                };
            // Runs outside the mutex; this is the part that goes on in parallel.
            auto result = Converter::run (fileOptions, fileProgress);

            const std::lock_guard<std::mutex> guard (lock);
            auto& outcome = outcomes[(size_t) i];
            outcome = { fileOptions.input, fileOptions.output, std::move (result) };
            // Set for a failed file too, so the mean still reaches 1 at the end of the batch.
            fractions[(size_t) i] = 1.0;
            ++done;
            count (outcome, summary);
            if (finished)
                finished (outcome);
            if (progress)
            {
                double sum = 0.0;
                for (double f : fractions)
                    sum += f;
                progress (done, files, sum / files);
            }
        }
    };

    // The calling thread is one of the workers, so only jobs - 1 threads are started, and never
    // more workers than files. They must be joined before returning, because the lambda refers to
    // locals of this function.
    const int jobs = std::min (jobsFor (options), files);
    std::vector<std::thread> workers;
    for (int j = 1; j < jobs; ++j)
        workers.emplace_back (work);
    work();
    for (auto& worker : workers)
        worker.join();
    // True means the batch ran, even if files failed; those show in summary.failed and
    // summary.exitCode.
    return true;
}
