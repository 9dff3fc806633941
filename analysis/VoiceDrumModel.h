#pragma once

#include "analysis/TrainingExample.h"
#include "analysis/VoiceFeatures.h"

#include <array>
#include <vector>

// The Voice ears' decision: the nearest pad mean in a space standardised on the taught set,
// each feature measured in units of a spread halfway between its spread within a pad (pooled
// over the pads: the metric of a diagonal linear discriminant; Dudoit, Fridlyand & Speed,
// JASA 97(457), 2002) and its spread over the whole set (shrinkage as in Friedman's
// regularised discriminant analysis, JASA 84(405), 1989). The within-pad spread alone told
// real beatboxing apart best, but a few clean teaching hits make it so narrow that noise in
// the room throws hits far from every pad; halfway keeps almost all of its gain and holds up
// in noise (on the LVT recordings and on rendered kits in pink noise, bench/accuracy). It beat
// a distance-weighted 3-nearest-neighbour vote too. A pad's mean needs no more than one
// example and averages away one badly taught hit, where a neighbour vote follows it.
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
