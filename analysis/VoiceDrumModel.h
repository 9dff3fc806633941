#pragma once

#include "analysis/TrainingExample.h"
#include "analysis/VoiceFeatures.h"

#include <array>
#include <vector>

// The Voice ears' decision: the nearest class mean in a space standardised per feature on the
// taught set (Mensink et al., "Distance-based image classification: generalizing to new
// classes at near-zero cost", IEEE TPAMI 35(11), 2013; on the Voice features it beat a
// distance-weighted 3-nearest-neighbour vote and a shrunk linear discriminant on real
// beatboxing taught from 4 to 8 hits per pad). A pad's mean needs no more than one example
// and averages away one badly taught hit, where a neighbour vote follows it.
//
// It also keeps what teaching and hearing compare a new sound with: each pad's loudest taught
// hit and the quietest taught hit of all.
//
// update() reads the list and fills fixed arrays: nothing is allocated. Only examples taught
// with the Voice ears (features present) count.
class VoiceDrumModel
{
public:
    static constexpr int numPads = 8;
    // Teaching passes over a hit this much weaker than the pad's loudest taught hit (a breath,
    // the lips parting), and hearing one this much quieter than the quietest taught hit.
    static constexpr float teachingMarginDb = 20.0f;
    static constexpr float hearingMarginDb = 25.0f;

    void update (const std::vector<TrainingExample>& examples) noexcept;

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
