// The converter over several inputs: every good file converted, the same files whatever the
// number of jobs, pads taught once, and clashing outputs refused.

#include "ConverterFixture.h"
#include "TestSignals.h"
#include "tools/convert/BatchConverter.h"

#include <gtest/gtest.h>

#include <map>

// Two of the five inputs fail, one missing and one not audio, and they lie between and after good
// ones. A batch that stopped at the first failure would lose three.wav.
TEST_F (ConverterFixture, BatchConvertsEveryGoodFileAndReportsTheBadOne)
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const std::vector<juce::File> inputs { writeAudio ("one.wav", testsignals::melody ({ 60, 64, 67 }, 44100.0, 0.3), 44100.0, 1, wav),
                                           writeAudio ("two.flac", testsignals::melody ({ 69, 72 }, 48000.0, 0.3), 48000.0, 2, flac),
                                           folder.getChildFile ("missing.wav"),
                                           writeAudio ("three.wav", tune (44100.0), 44100.0, 1, wav) };
    folder.getChildFile ("not-audio.wav").replaceWithText ("not audio");
    // The options are built for the first file and their input list is then replaced. The fifth
    // input is added to the options only, so the inputs vector here has four entries.
    auto options = optionsFor (inputs[0]);
    options.inputs = inputs;
    options.inputs.push_back (folder.getChildFile ("not-audio.wav"));

    // Only the size of this list is checked, since files may finish in another order than they
    // were given. The outcomes, in contrast, are read by input position.
    std::vector<juce::String> finishedOrder;
    ConversionResult teaching;
    std::vector<BatchConverter::Outcome> outcomes;
    BatchConverter::Summary summary;
    int lastDone = 0;
    double lastFraction = 0.0;
    bool progressBackwards = false;
    // run returns true although two files fail; those failures show in the summary and in each
    // outcome. The callbacks change plain locals without a lock, so run must not call two of them
    // at the same time.
    ASSERT_TRUE (BatchConverter::run (options, teaching, outcomes, summary,
                                      [&] (const BatchConverter::Outcome& o) { finishedOrder.push_back (o.input.getFileName()); },
                                      [&] (int done, int files, double fraction)
                                      {
                                          EXPECT_EQ (files, 5);
                                          // A repeated value is allowed and only a step back
                                          // counts. The 1e-9 leaves room for rounding in the
                                          // fraction.
                                          progressBackwards = progressBackwards || done < lastDone || fraction < lastFraction - 1e-9;
                                          lastDone = done;
                                          lastFraction = fraction;
                                      }));
    EXPECT_FALSE (progressBackwards);
    // Failed files count as done too, otherwise progress would stop at 3 of 5 and the fraction
    // would not reach 1.
    EXPECT_EQ (lastDone, 5);
    EXPECT_NEAR (lastFraction, 1.0, 1e-9);
    EXPECT_EQ (finishedOrder.size(), 5u);
    EXPECT_EQ (summary.files, 5);
    EXPECT_EQ (summary.failed, 2);
    EXPECT_EQ (summary.exitCode, 1);
    ASSERT_EQ (outcomes.size(), 5u);
    EXPECT_EQ (notesOf (outcomes[0].result), (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (notesOf (outcomes[1].result), (std::vector<int> { 69, 72 }));
    EXPECT_EQ (notesOf (outcomes[3].result), (std::vector<int> { 64, 67, 72 }));
    // 3 + 2 + 3 notes from the good files; the failed ones add none.
    EXPECT_EQ (summary.notes, 8u);
    for (size_t i : { 0u, 1u, 3u })
    {
        EXPECT_EQ (outcomes[i].result.exitCode, 0) << outcomes[i].result.error;
        EXPECT_EQ (outcomes[i].output, inputs[i].withFileExtension (".mid"));
        EXPECT_TRUE (outcomes[i].output.existsAsFile()) << i;
    }
    for (size_t i : { 2u, 4u })
    {
        EXPECT_EQ (outcomes[i].result.exitCode, 1);
        // The message has to name its file, because in a batch the error alone would not tell
        // which input it belongs to.
        EXPECT_TRUE (outcomes[i].result.error.contains (outcomes[i].input.getFileName())) << outcomes[i].result.error;
        EXPECT_FALSE (outcomes[i].input.withFileExtension (".mid").existsAsFile());
    }
}

// The same files into a folder, one at a time and three at a time: the same bytes.
TEST_F (ConverterFixture, BatchIntoAFolderGivesTheSameFilesWhateverTheJobs)
{
    juce::WavAudioFormat wav;
    std::vector<juce::File> inputs;
    const std::vector<std::vector<int>> tunes { { 60, 62, 64 }, { 67, -1, 65 }, { 72, 71 }, { 57, 60, 64, 69 }, { 62 } };
    for (size_t i = 0; i < tunes.size(); ++i)
        inputs.push_back (writeAudio ("take" + juce::String ((int) i) + ".wav", testsignals::melody (tunes[i], 44100.0, 0.3),
                                      44100.0, 1, wav));

    std::map<int, std::vector<juce::MemoryBlock>> written;
    for (int jobs : { 1, 3 })
    {
        // Each job count writes to its own folder, so the second round cannot pass by finding
        // files left by the first.
        const auto out = folder.getChildFile ("out" + juce::String (jobs));
        ASSERT_TRUE (out.createDirectory());
        ConverterOptions options;
        juce::String error;
        juce::StringArray args;
        for (const auto& f : inputs)
            args.add (f.getFullPathName());
        // The options go through the command-line parser, so the test also covers how -o, --jobs
        // and --key reach the batch.
        args.addArray ({ "-o", out.getFullPathName(), "--jobs", juce::String (jobs), "--key", "auto" });
        ASSERT_TRUE (ConverterOptions::parse (args, options, error)) << error;
        ASSERT_TRUE (BatchConverter::checkOutputs (options).isEmpty());
        // Five inputs are enough to keep three jobs busy, so the requested number is used as it
        // stands.
        EXPECT_EQ (BatchConverter::jobsFor (options), jobs);
        ConversionResult teaching;
        std::vector<BatchConverter::Outcome> outcomes;
        BatchConverter::Summary summary;
        ASSERT_TRUE (BatchConverter::run (options, teaching, outcomes, summary));
        EXPECT_EQ (summary.failed, 0);
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const auto file = out.getChildFile (inputs[i].getFileNameWithoutExtension() + ".mid");
            EXPECT_EQ (outcomes[i].output, file);
            EXPECT_TRUE (outcomes[i].result.detectedKey.isNotEmpty());
            juce::MemoryBlock bytes;
            // An unreadable file would leave an empty block, and two empty blocks would compare
            // equal below. This check makes that case fail.
            EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
            // Stored in input order and not in finishing order, so index i means the same take for
            // both job counts.
            written[jobs].push_back (bytes);
            // With an output folder given, nothing may appear beside the input.
            EXPECT_FALSE (inputs[i].withFileExtension (".mid").existsAsFile());
        }
    }
    ASSERT_EQ (written[1].size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_TRUE (written[1][i] == written[3][i]) << "file " << i;
}

TEST_F (ConverterFixture, BatchTeachesOnceForEveryFileAndRefusesClashingOutputs)
{
    juce::WavAudioFormat wav;
    std::vector<std::pair<int, std::vector<float>>> kicks;
    // Four kicks start at samples 3000, 12000, 21000 and 30000. The spacing of 9000 is about 0.2 s
    // at 44.1 kHz, which keeps them apart as separate hits.
    for (int i = 0; i < 4; ++i)
        kicks.emplace_back (3000 + i * 9000, testsignals::thump (44100.0, 0.6f, 10u + (uint32_t) i));
    const auto teach = writeAudio ("kicks.wav", testsignals::placeHits (3000 + 4 * 9000, kicks), 44100.0, 1, wav);
    std::vector<juce::File> grooves;
    // Groove g holds g + 1 hits, so each file has its own expected note count and swapped outcomes
    // would show. The seeds start at 50 and differ from those of the teaching hits, so no groove
    // repeats a taught sound exactly.
    for (int g = 0; g < 3; ++g)
    {
        std::vector<std::pair<int, std::vector<float>>> song;
        for (int i = 0; i <= g; ++i)
            song.emplace_back (2000 + i * 9000, testsignals::thump (44100.0, 0.7f, 50u + (uint32_t) (g * 10 + i)));
        grooves.push_back (writeAudio ("groove" + juce::String (g) + ".wav", testsignals::placeHits (2000 + (g + 1) * 9000, song),
                                       44100.0, 1, wav));
    }
    ConverterOptions options;
    juce::String error;
    ASSERT_TRUE (ConverterOptions::parse ({ grooves[0].getFullPathName(), grooves[1].getFullPathName(), grooves[2].getFullPathName(),
                                            "--teach", "kick=" + teach.getFullPathName(), "--jobs", "2" },
                                          options, error))
        << error;
    int taughtCalls = 0;
    ConversionResult teaching;
    std::vector<BatchConverter::Outcome> outcomes;
    BatchConverter::Summary summary;
    // The two empty arguments leave out the per-file and progress callbacks; only the teaching
    // callback is wanted here.
    ASSERT_TRUE (BatchConverter::run (options, teaching, outcomes, summary, {}, {},
                                      [&] (const ConversionResult& t)
                                      {
                                          ++taughtCalls;
                                          EXPECT_EQ (t.taughtLines().joinIntoString ("; "), "Kick: 4 hits");
                                      }));
    // Three files on two jobs still teach once, before any of them is converted.
    EXPECT_EQ (taughtCalls, 1);
    EXPECT_EQ (summary.failed, 0);
    for (size_t g = 0; g < grooves.size(); ++g)
    {
        const auto& r = outcomes[g].result;
        ASSERT_EQ (r.exitCode, 0) << r.error;
        EXPECT_TRUE (r.taught.empty());   // taught before, not again for each file
        EXPECT_TRUE (r.drums);
        // One note for each hit placed, with none missed or doubled. The next loop expects all of
        // them on pad 0, where the kick was taught.
        ASSERT_EQ (r.notes.size(), g + 1) << g;
        for (const auto& n : r.notes)
            EXPECT_EQ (n.pad, 0);
    }

    // A teaching recording that cannot be read stops the batch before any file is written.
    for (const auto& g : grooves)
        g.withFileExtension (".mid").deleteFile();
    // Only the teaching path changes; the three grooves are still good, so a failure can come from
    // nothing else.
    options.teachFiles[0].second = folder.getChildFile ("no-such-kicks.wav");
    ASSERT_FALSE (BatchConverter::run (options, teaching, outcomes, summary));
    // The result objects are reused from the first run, so run has to overwrite the earlier
    // teaching result.
    EXPECT_EQ (teaching.exitCode, 1);
    for (const auto& g : grooves)
        EXPECT_FALSE (g.withFileExtension (".mid").existsAsFile());

    // Two inputs that would write one file, or a file over an input.
    struct Case
    {
        std::vector<juce::File> inputs;
        // A default File means no output was given, and each result then goes beside its input
        // with the extension .mid.
        juce::File output;
        bool clash;
    };
    const auto sub = folder.getChildFile ("sub");
    ASSERT_TRUE (sub.createDirectory());
    // In the first row both inputs become a.mid. The same name in two folders is fine until one
    // output folder collects both, as in the third row. In the fourth, b.mid would be written over
    // itself. The test writes none of these inputs, so the check has to work from paths alone.
    const Case cases[] = {
        { { folder.getChildFile ("a.wav"), folder.getChildFile ("a.flac") }, {}, true },
        { { folder.getChildFile ("a.wav"), sub.getChildFile ("a.wav") }, {}, false },
        { { folder.getChildFile ("a.wav"), sub.getChildFile ("a.wav") }, folder, true },
        { { folder.getChildFile ("a.wav"), folder.getChildFile ("b.mid") }, {}, true },
        { { folder.getChildFile ("a.wav"), folder.getChildFile ("b.wav") }, sub, false },
    };
    for (const auto& c : cases)
    {
        // Filled in by hand without the parser, so input has to be set to the first of inputs
        // here.
        ConverterOptions o;
        o.inputs = c.inputs;
        o.input = c.inputs.front();
        o.output = c.output;
        // An empty string means no clash; otherwise it is the message, which has to fit on one
        // line.
        const auto clash = BatchConverter::checkOutputs (o);
        EXPECT_EQ (clash.isNotEmpty(), c.clash) << clash;
        EXPECT_FALSE (clash.containsChar ('\n'));
    }
}
