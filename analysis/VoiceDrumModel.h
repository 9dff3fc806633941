#pragma once

#include "analysis/TrainingExample.h"
#include "analysis/VoiceFeatures.h"

#include <array>
#include <vector>

// The Voice ears' decision: the nearest pad mean, each feature measured in units of its spread
// within a pad pooled over the pads: a diagonal linear discriminant (Dudoit, Fridlyand & Speed,
// "Comparison of discrimination methods for the classification of tumors using gene
// expression data", JASA 97(457), 2002; Bickel & Levina, Bernoulli 10(6), 2004, on why it
// beats the full discriminant when examples are few). On the Voice features, taught from 4 to
// 8 hits per pad of real beatboxing, it beat a distance-weighted 3-nearest-neighbour vote and
// the nearest mean in a space standardised over the whole set (measured on the LVT recordings
// while it was built; see bench/accuracy). A pad's mean
// needs no more than one example and averages away one badly taught hit, where a neighbour
// vote follows it.
//
// It also keeps what teaching and hearing compare a new sound with: each pad's loudest taught
// hit and the quietest taught hit of all.
//
// update() reads the list and fills fixed arrays: nothing is allocated.
class VoiceDrumModel
{
public:
    static constexpr int numPads = 8;
    // Teaching passes over a hit this much weaker than the pad's loudest taught hit (a breath,
    // the lips parting), and hearing one this much quieter than the quietest taught hit.
    static constexpr float teachingMarginDb = 20.0f;
    static constexpr float hearingMarginDb = 25.0f;

    VoiceDrumModel() noexcept { update ({}); }

    void update (const std::vector<VoiceExample>& examples) noexcept;

    // The pad whose mean is nearest, -1 when no pad has Voice examples.
    int classify (const VoiceFeatures& hit) const noexcept;

    int countPad (int pad) const noexcept { return (unsigned) pad < numPads ? counts[(size_t) pad] : 0; }
    int countAll() const noexcept { return total; }

    // The loudest taught hit of a pad, and the quietest of all, in dB (NaN when none).
    float loudestOfPad (int pad) const noexcept;
    float quietestTaught() const noexcept { return quietest; }

private:
    std::array<std::array<float, VoiceFeatures::size>, numPads> means {};
    std::array<float, VoiceFeatures::size> inverseSpread {};
    std::array<int, numPads> counts {};
    std::array<float, numPads> loudest {};
    float quietest = 0.0f;
    int total = 0;
};
