/*
 * Turns a 1024-sample capture into 18 numbers (cepstral coefficients, log centroid, zero-crossing
 * rate, three band shares) and picks a pad by comparing them with taught examples. Captures pass
 * through computeFeatures, then are either stored with their pad or put to a vote of the stored
 * list; hits for the Voice ears arrive with their features ready and go to voiceModel. One mutex
 * guards both lists and what is derived from them, and a change to a list refreshes its dependent
 * statistics and counts before the lock is released. Saved sets come and go as value trees, where
 * the order of the children ties each voiced example to its Voice features.
 */
#include "analysis/BeatboxClassifier.h"
#include "analysis/FloatText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float pi = 3.14159265358979323846f;

// Function-local statics: the first call builds the identifier and later calls return the same one
// by reference.
const juce::Identifier& trainingType() { static const juce::Identifier id { "BEATBOX_TRAINING" }; return id; }
const juce::Identifier& exampleType() { static const juce::Identifier id { "EX" }; return id; }
const juce::Identifier& padProperty() { static const juce::Identifier id { "pad" }; return id; }
const juce::Identifier& featuresProperty() { static const juce::Identifier id { "f" }; return id; }
const juce::Identifier& voiceProperty() { static const juce::Identifier id { "v" }; return id; }

} // namespace

BeatboxClassifier::BeatboxClassifier()
{
    // Made here so the audio thread never creates an identifier (which allocates and locks).
    trainingType();
    exampleType();
    padProperty();
    featuresProperty();
    voiceProperty();

    // Dividing by 1023, one less than the length, makes the window symmetric: it is 0 at sample 0
    // and again at sample 1023.
    for (int i = 0; i < captureLength; ++i)
        hannWindow[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * pi * (float) i / 1023.0f);
    // Row j - 1 holds coefficient j. Coefficient 0 is left out: it carries the overall level,
    // while a gain that shifts all the log energies equally cancels out of the others.
    for (int j = 1; j <= 13; ++j)
        for (int k = 0; k < numMelFilters; ++k)
            dctTable[(size_t) j - 1][(size_t) k] = std::cos (pi * (float) j * ((float) k + 0.5f) / (float) numMelFilters);
    // Dividing by 1 leaves a feature as it is, so the standardisation is defined before anything
    // has been taught.
    for (int i = 0; i < FeatureVector::size; ++i)
        featureStdDev[i] = 1.0f;
    // Gives the buffers, filterbank and reserve a valid state from the start; a later prepare()
    // with another rate rebuilds the filterbank.
    prepare (44100.0);
}

void BeatboxClassifier::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // Twice the capture length: the samples go into the first half, and the transform's result is
    // read back as pairs of real and imaginary parts.
    workBuffer.assign (2 * captureLength, 0.0f);
    magnitudes.assign (numBins, 0.0f);
    {
        const std::lock_guard<std::mutex> lock (examplesMutex);
        // growRoom never shrinks, so a repeated prepare() keeps the room already gained.
        growRoom ((size_t) (2 * minimumFreeRoom));
    }

    // Triangular filters (peak 1) between 28 edges evenly spaced in mel from 60 Hz to Nyquist.
    const float rate = (float) newSampleRate;
    const float lowMel = 2595.0f * std::log10 (1.0f + 60.0f / 700.0f);
    // At 44.1 kHz the range runs from about 92.7 to 3923.3 mel, which makes the 27 steps about
    // 141.9 mel each.
    const float highMel = 2595.0f * std::log10 (1.0f + (rate / 2.0f) / 700.0f);
    std::array<float, numMelFilters + 2> edges {};
    for (int j = 0; j < numMelFilters + 2; ++j)
        edges[(size_t) j] = (std::pow (10.0f, ((float) j * (highMel - lowMel) / 27.0f + lowMel) / 2595.0f) - 1.0f) * 700.0f;

    // Bin spacing of the 1024-point transform, 43.07 Hz at 44.1 kHz. It must match the spacing
    // used in computeFeatures.
    const float binHz = rate / 1024.0f;
    for (int m = 0; m < numMelFilters; ++m)
    {
        // Filter m rises from edge m to m + 1 and falls to m + 2, so neighbouring filters overlap.
        // At 44.1 kHz filter 0 spans 60, 162 and 278 Hz.
        const float lo = edges[(size_t) m], mid = edges[(size_t) m + 1], hi = edges[(size_t) m + 2];
        for (int k = 0; k < numBins; ++k)
        {
            // At 44.1 kHz bin 2 lies at 86.1 Hz and gets (86.1 - 60) / (162 - 60) = 0.26 in filter
            // 0. Bins 0 and 1 lie below 60 Hz and weigh nothing in any filter.
            const float f = (float) k * binHz;
            float weight = 0.0f;
            if (lo < f && f < mid)
                weight = (f - lo) / (mid - lo);
            else if (mid <= f && f < hi)
                weight = (hi - f) / (hi - mid);
            melFilterbank[(size_t) m][(size_t) k] = weight;
        }
    }
}

FeatureVector BeatboxClassifier::computeFeatures (const float* capture) noexcept
{
    FeatureVector features;
    float* work = workBuffer.data();
    for (int i = 0; i < captureLength; ++i)
        work[i] = hannWindow[(size_t) i] * capture[i];
    // The buffer is reused, so the second half may still hold the previous transform's result.
    std::fill (work + captureLength, work + 2 * captureLength, 0.0f);
    fft.performForward (work);

    // The tiny start keeps the divisions by total defined for digital silence, where the centroid
    // and band features then come out as 0.
    float total = 1.0e-9f;
    for (int k = 0; k < numBins; ++k)
    {
        const float re = work[2 * k], im = work[2 * k + 1];
        magnitudes[(size_t) k] = std::sqrt (re * re + im * im);
        total += magnitudes[(size_t) k];
    }

    // Log mel energies of the magnitudes, then a DCT-II without scaling (c1..c13).
    std::array<float, numMelFilters> logMel {};
    for (int m = 0; m < numMelFilters; ++m)
    {
        // The floor keeps the logarithm finite when a filter catches no energy: log (1e-9) is
        // about -20.7.
        float energy = 1.0e-9f;
        const auto& weights = melFilterbank[(size_t) m];
        for (int k = 0; k < numBins; ++k)
            energy += magnitudes[(size_t) k] * weights[(size_t) k];
        logMel[(size_t) m] = std::log (energy);
    }
    for (int j = 0; j < 13; ++j)
    {
        float sum = 0.0f;
        for (int k = 0; k < numMelFilters; ++k)
            sum += logMel[(size_t) k] * dctTable[(size_t) j][(size_t) k];
        features[j] = sum;
    }

    const float binHz = (float) sampleRate / 1024.0f;
    float weighted = 0.0f, low = 0.0f, mid = 0.0f, high = 0.0f;
    // Splits the magnitudes at 200 and 2000 Hz while summing for the centroid. At 44.1 kHz bins 0
    // to 4 are low, 5 to 46 mid and 47 to 511 high.
    for (int k = 0; k < numBins; ++k)
    {
        const float f = (float) k * binHz;
        const float m = magnitudes[(size_t) k];
        weighted += f * m;
        if (f < 200.0f)
            low += m;
        else if (f < 2000.0f)
            mid += m;
        else
            high += m;
    }
    // The spectral centroid on a log scale: 100 Hz gives about 4.6 and 10 kHz about 9.2. Adding 1
    // keeps the result from going below 0.
    features[13] = std::log (weighted / total + 1.0f);

    // Counted on the raw capture, not the windowed copy. Zero counts as positive, so a run of
    // zeros adds no crossings.
    int crossings = 0;
    for (int j = 1; j < captureLength; ++j)
        if ((capture[j] >= 0.0f) != (capture[j - 1] >= 0.0f))
            ++crossings;
    features[14] = (float) crossings / 1024.0f;

    // Shares of the total rather than sums, so they describe the balance of the spectrum and
    // hardly depend on loudness.
    features[15] = low / total;
    features[16] = mid / total;
    features[17] = high / total;
    return features;
}

void BeatboxClassifier::updateNormalisation() noexcept
{
    // Neutral values first: with an empty list they stay, so clearing the last example also clears
    // the old statistics.
    for (int i = 0; i < FeatureVector::size; ++i)
    {
        featureMean[i] = 0.0f;
        featureStdDev[i] = 1.0f;
    }
    if (examples.empty())
        return;

    // Sums in local arrays (the same additions in the same order), so that the loops over a
    // large set run in registers rather than through the members.
    const float n = (float) examples.size();
    FeatureVector sum;   // zeros
    for (const auto& e : examples)
        for (int i = 0; i < FeatureVector::size; ++i)
            sum[i] += e.features[i];
    FeatureVector mean;
    for (int i = 0; i < FeatureVector::size; ++i)
        mean[i] = sum[i] / n;

    // The spread starts from 1, a prior that keeps it from collapsing with few examples.
    FeatureVector spread;
    // With one example the deviation is therefore sqrt (1 / 1) = 1, and with four identical ones
    // sqrt (1 / 4) = 0.5; the prior fades as the set grows.
    spread.values.fill (1.0f);
    for (const auto& e : examples)
        for (int i = 0; i < FeatureVector::size; ++i)
        {
            const float d = e.features[i] - mean[i];
            spread[i] += d * d;
        }
    for (int i = 0; i < FeatureVector::size; ++i)
    {
        featureMean[i] = mean[i];
        // The small addition keeps the divisor in classifyLocked above zero.
        featureStdDev[i] = std::sqrt (spread[i] / n) + 1.0e-6f;
    }
}

void BeatboxClassifier::growRoom (size_t capacity)
{
    if (examples.capacity() < capacity)
        examples.reserve (capacity);
    // Both companions follow the capacity the list really got, so wherever examples has room, an
    // append to voiceExamples or distances needs no allocation either.
    if (voiceExamples.capacity() < examples.capacity())
        voiceExamples.reserve (examples.capacity());
    if (distances.capacity() < examples.capacity())
        distances.reserve (examples.capacity());
    // Published last, once all three vectors have the room.
    roomForExamples.store ((int) examples.capacity());
}

void BeatboxClassifier::reserveRoom (int count)
{
    // A first look through the atomics alone, so the usual timer call ends without touching the
    // mutex.
    const int wanted = std::max ({ count, storedExamples.load(), roomWanted.load() });
    if (roomForExamples.load() - wanted >= minimumFreeRoom)
        return;

    const std::lock_guard<std::mutex> lock (examplesMutex);
    // Worked out again under the lock, since examples may have been added since the first look.
    // With capacity 2048 and 1025 stored, needed is 2049, and the list grows to 4096.
    const size_t needed = std::max ((size_t) std::max (wanted, roomWanted.load()), examples.size()) + minimumFreeRoom;
    if (examples.capacity() < needed)
        growRoom (std::max (2 * examples.capacity(), needed + minimumFreeRoom));   // doubling: few moves
}

void BeatboxClassifier::updateCounts() noexcept
{
    // Counted locally and stored afterwards, so a reader without the lock never meets a
    // half-counted pad. Pads index the array unchecked: addExample, addVoiceExample and
    // readExample let in only 0 to 7.
    std::array<int, numPads> counts {};
    for (const auto& e : examples)
        ++counts[(size_t) e.pad];
    for (int pad = 0; pad < numPads; ++pad)
        padCounts[(size_t) pad].store (counts[(size_t) pad]);
    storedExamples.store ((int) examples.size());
}

BeatboxClassifier::Teaching BeatboxClassifier::addExample (int pad, const float* capture) noexcept
{
    std::unique_lock<std::mutex> lock (examplesMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return Teaching::busy;
    // Refusing at full capacity is what keeps push_back below from reallocating on the audio
    // thread. The size may be read only once the lock is held.
    if (pad < 0 || pad >= numPads || examples.size() >= examples.capacity())
        return Teaching::refused;

    examples.push_back ({ pad, computeFeatures (capture) });
    padCounts[(size_t) pad].fetch_add (1);
    storedExamples.store ((int) examples.size());
    // Recomputed over the whole list, still under the lock, so the next classification finds a
    // mean and deviation that include this example.
    updateNormalisation();   // a Classic example leaves the Voice model as it was
    return Teaching::stored;
}

int BeatboxClassifier::classify (const float* capture) noexcept
{
    std::unique_lock<std::mutex> lock (examplesMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return busyPad;
    // Tested before the features are computed, which saves the transform when there is nothing to
    // compare with.
    if (examples.empty())
        return -1;
    return classifyLocked (computeFeatures (capture));
}

BeatboxClassifier::Teaching BeatboxClassifier::addVoiceExample (int pad, const FeatureVector& classic,
                                                                const VoiceFeatures& voice) noexcept
{
    std::unique_lock<std::mutex> lock (examplesMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return Teaching::busy;
    if (pad < 0 || pad >= numPads || examples.size() >= examples.capacity())
        return Teaching::refused;
    // Tested before anything is appended, so a weak hit leaves lists, counts and models untouched.
    if (voice.levelDb < voiceModel.loudestOfPad (pad) - VoiceDrumModel::teachingMarginDb)
        return Teaching::tooWeak;

    // The flag promises an entry in voiceExamples, so the two appends belong together: treeOf
    // pairs them by order alone.
    examples.push_back ({ pad, classic, true });
    voiceExamples.push_back ({ pad, voice });
    padCounts[(size_t) pad].fetch_add (1);
    storedExamples.store ((int) examples.size());
    updateNormalisation();
    // Must follow the append, because the model is updated from voiceExamples.
    updateVoice();
    return Teaching::stored;
}

int BeatboxClassifier::classifyVoice (const VoiceFeatures& hit) noexcept
{
    std::unique_lock<std::mutex> lock (examplesMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return busyPad;
    // Comes before the level test, so a quietest taught level is asked for only when there is one.
    if (voiceModel.countAll() == 0)
        return -1;
    if (hit.levelDb < voiceModel.quietestTaught() - VoiceDrumModel::hearingMarginDb)
        return tooQuietPad;
    return voiceModel.classify (hit);
}

void BeatboxClassifier::updateVoice() noexcept
{
    // The model is updated first, then its counts are copied to the atomics that the count methods
    // read without the lock.
    voiceModel.update (voiceExamples);
    for (int pad = 0; pad < numPads; ++pad)
        voicePadCounts[(size_t) pad].store (voiceModel.countPad (pad));
    storedVoiceExamples.store (voiceModel.countAll());
}

int BeatboxClassifier::classifyLocked (const FeatureVector& hit) noexcept
{
    // Local copies of the model, so that the loop over a large set runs in registers.
    const FeatureVector mean = featureMean;
    const FeatureVector spread = featureStdDev;
    FeatureVector standardHit;
    for (int i = 0; i < FeatureVector::size; ++i)
        standardHit[i] = (hit[i] - mean[i]) / spread[i];

    // clear() keeps the capacity, which growRoom holds at or above the list's, so the loop fills
    // the vector without allocating.
    distances.clear();
    for (const auto& e : examples)
    {
        float distance = 0.0f;
        for (int i = 0; i < FeatureVector::size; ++i)
        {
            // Examples are stored raw and standardised here, because mean and spread move with
            // each change of the list. A raw difference of 1 at a spread of 0.5 gives d = 2 and
            // adds 4.
            const float d = standardHit[i] - (e.features[i] - mean[i]) / spread[i];
            distance += d * d;
        }
        distances.emplace_back (distance, e.pad);
    }

    // With one or two examples, those alone vote. Only the first k entries need sorting.
    const size_t k = std::min<size_t> (distances.size(), 3);
    std::partial_sort (distances.begin(), distances.begin() + (std::ptrdiff_t) k, distances.end(),
                       [] (const auto& a, const auto& b) { return a.first < b.first; });

    // Squared distances of 0.5 for pad 4 and of 1 and 2 for pad 1 give 0.67 against 0.5 + 0.33 =
    // 0.83: pad 1 wins although pad 4 has the nearest example.
    std::array<float, numPads> votes {};
    for (size_t i = 0; i < k; ++i)
        votes[(size_t) distances[i].second] += 1.0f / (distances[i].first + 1.0f);

    int best = 0;
    for (int p = 1; p < numPads; ++p)
        if (votes[(size_t) p] > votes[(size_t) best])
            best = p;
    // An infinite distance weighs 0, so a hit with only such neighbours gets -1 rather than pad 0.
    return votes[(size_t) best] > 0.0f ? best : -1;
}

bool BeatboxClassifier::readExample (const juce::ValueTree& child, TrainingExample& example, VoiceFeatures& voice) noexcept
{
    // The outputs count only when the result is true: example.features may already be filled when
    // a bad pad is found, and voice matters only if example.voiced is set.
    if (! child.hasType (exampleType()))
        return false;

    // Saved features are text; any other kind of value cannot hold them.
    const auto& text = child.getProperty (featuresProperty());
    if (! text.isString() || ! decodeFeatures (text.toString(), example.features))
        return false;

    const int pad = (int) child.getProperty (padProperty());
    if (pad < 0 || pad >= numPads)
        return false;
    example.pad = pad;

    // Voice features are optional: without them (or when unreadable) the example is Classic.
    const auto& voiceText = child.getProperty (voiceProperty());
    // A single infinite or NaN value is enough to drop the Voice features; the example still loads
    // with its classic ones.
    example.voiced = voiceText.isString() && decodeVoice (voiceText.toString(), voice) && std::isfinite (voice.levelDb)
                     && std::all_of (voice.values.begin(), voice.values.end(), [] (float v) { return std::isfinite (v); });
    return true;
}

bool BeatboxClassifier::rebuildFromTree (const juce::ValueTree& tree) noexcept
{
    std::unique_lock<std::mutex> lock (examplesMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return false;

    // Every child may be an example; only when they could outnumber the room are the valid
    // ones counted first, so that a set that does not fit leaves the list as it was.
    const int children = tree.isValid() ? tree.getNumChildren() : 0;
    // With capacity 2048, a tree of 3000 children still loads if at most 2048 are valid; with 2100
    // valid it is turned down.
    if ((size_t) children > examples.capacity())
    {
        int valid = 0;
        TrainingExample example;
        VoiceFeatures voice;
        for (int i = 0; i < children; ++i)
            if (readExample (tree.getChild (i), example, voice))
                ++valid;
        if ((size_t) valid > examples.capacity())
        {
            // reserveRoom reads this request, so a later attempt with the same tree can find the
            // room.
            roomWanted.store (valid);
            return false;
        }
    }

    // Clearing keeps the reserved capacity, and the check above ensures the valid examples fit, so
    // the appends do not allocate. An invalid or empty tree simply empties the list.
    examples.clear();
    voiceExamples.clear();
    for (int i = 0; i < children; ++i)
    {
        TrainingExample example;
        VoiceFeatures voice;
        if (readExample (tree.getChild (i), example, voice))
        {
            examples.push_back (example);
            if (example.voiced)
                voiceExamples.push_back ({ example.pad, voice });
        }
    }
    // The request is met, so reserveRoom goes back to following the stored count.
    roomWanted.store (0);
    updateCounts();
    updateNormalisation();
    updateVoice();
    return true;
}

juce::ValueTree BeatboxClassifier::cleanedTrainingTree (const juce::ValueTree& tree)
{
    // Filters through the same readExample as rebuildFromTree but into local vectors, so it needs
    // neither the lock nor reserved room.
    std::vector<TrainingExample> list;
    std::vector<VoiceExample> voices;
    if (tree.isValid())
    {
        for (int i = 0; i < tree.getNumChildren(); ++i)
        {
            TrainingExample example;
            VoiceFeatures voice;
            if (readExample (tree.getChild (i), example, voice))
            {
                list.push_back (example);
                if (example.voiced)
                    voices.push_back ({ example.pad, voice });
            }
        }
    }
    return treeOf (list, voices);
}

juce::ValueTree BeatboxClassifier::treeOf (const std::vector<TrainingExample>& list, const std::vector<VoiceExample>& voices)
{
    juce::ValueTree tree (trainingType());
    // Advances only at voiced examples: for a list of Classic, voiced, Classic, voiced, the second
    // takes voices[0] and the fourth voices[1].
    size_t nextVoice = 0;
    for (const auto& e : list)
    {
        juce::ValueTree child (exampleType());
        child.setProperty (padProperty(), (int) e.pad, nullptr);
        child.setProperty (featuresProperty(), encodeFeatures (e.features), nullptr);
        if (e.voiced && nextVoice < voices.size())
            child.setProperty (voiceProperty(), encodeVoice (voices[nextVoice++].voice), nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

int BeatboxClassifier::countPadExamples (int pad) const noexcept
{
    return pad >= 0 && pad < numPads ? padCounts[(size_t) pad].load() : 0;
}

int BeatboxClassifier::countVoicePadExamples (int pad) const noexcept
{
    return pad >= 0 && pad < numPads ? voicePadCounts[(size_t) pad].load() : 0;
}

void BeatboxClassifier::clearPadExamples (int pad)
{
    const std::lock_guard<std::mutex> lock (examplesMutex);
    // remove_if keeps the order of what remains, and both lists drop the same pad, so the pairing
    // by order survives. Capacity is unchanged, so the published room stays right.
    examples.erase (std::remove_if (examples.begin(), examples.end(), [pad] (const auto& e) { return e.pad == pad; }),
                    examples.end());
    voiceExamples.erase (std::remove_if (voiceExamples.begin(), voiceExamples.end(), [pad] (const auto& e) { return e.pad == pad; }),
                         voiceExamples.end());
    updateCounts();
    updateNormalisation();
    updateVoice();
}

juce::ValueTree BeatboxClassifier::createTrainingTree() const
{
    std::vector<TrainingExample> list;
    std::vector<VoiceExample> voices;
    {
        // Only the copying happens under the lock. The slower text encoding works on the copies,
        // so the audio thread's try-lock fails for a shorter time.
        const std::lock_guard<std::mutex> lock (examplesMutex);
        list = examples;
        voices = voiceExamples;
    }
    return treeOf (list, voices);
}

std::vector<TrainingExample> BeatboxClassifier::copyExamples() const
{
    const std::lock_guard<std::mutex> lock (examplesMutex);
    return examples;
}

std::pair<FeatureVector, FeatureVector> BeatboxClassifier::copyNormalisation() const
{
    // One lock for both vectors, so the mean and deviation belong to the same set of examples.
    const std::lock_guard<std::mutex> lock (examplesMutex);
    return { featureMean, featureStdDev };
}

juce::String BeatboxClassifier::encodeFeatures (const FeatureVector& features)
{
    return FloatText::encode (features.values.data(), FeatureVector::size);
}

bool BeatboxClassifier::decodeFeatures (const juce::String& text, FeatureVector& features) noexcept
{
    return FloatText::decode (text, features.values.data(), FeatureVector::size);
}

// The Voice features and the hit's level: VoiceFeatures::size + 1 floats.
juce::String BeatboxClassifier::encodeVoice (const VoiceFeatures& voice)
{
    std::array<float, VoiceFeatures::size + 1> values {};
    std::copy (voice.values.begin(), voice.values.end(), values.begin());
    // The level travels as the last float, where decodeVoice looks for it; the two layouts must
    // change together.
    values.back() = voice.levelDb;
    return FloatText::encode (values.data(), (int) values.size());
}

bool BeatboxClassifier::decodeVoice (const juce::String& text, VoiceFeatures& voice) noexcept
{
    // Decoded into a local array first, so a text that cannot be read leaves voice as it was.
    std::array<float, VoiceFeatures::size + 1> values {};
    if (! FloatText::decode (text, values.data(), (int) values.size()))
        return false;
    std::copy (values.begin(), values.end() - 1, voice.values.begin());
    voice.levelDb = values.back();
    return true;
}
