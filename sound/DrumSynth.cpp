/*
 * Synthesises eight drum sounds sample by sample. trigger claims a voice and resets it, render
 * sums voiceSample over the active voices, and voiceSample switches a voice off once it has faded.
 * The voices are the state they share, and prepare clears them, so it belongs before playing and
 * whenever the sample rate changes.
 */
#include "sound/DrumSynth.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.28318530717958647692f;
// Start times of the Clap's bursts, in milliseconds after the hit.
constexpr float clapBurstsMs[] = { 0.0f, 9.0f, 18.0f, 27.0f };
} // namespace

// Pad order: Kick, Snare, Hat, Open Hat, Tom, Clap, Crash, Ride.
const std::array<DrumSynth::Recipe, 8> DrumSynth::recipes { {
    { 115.0f, 48.0f, 0.028f, 1.0f, 0.1f, 0.3f, 1800.0f, 0.0f },
    { 210.0f, 175.0f, 0.03f, 0.35f, 0.9f, 0.16f, 1900.0f, 0.3f },
    { 0.0f, 0.0f, 0.01f, 0.0f, 0.8f, 0.032f, 8000.0f, 0.2f },
    { 0.0f, 0.0f, 0.01f, 0.0f, 0.8f, 0.23f, 7600.0f, 0.2f },
    { 150.0f, 92.0f, 0.055f, 0.95f, 0.12f, 0.34f, 1200.0f, 0.2f },
    { 0.0f, 0.0f, 0.01f, 0.0f, 1.0f, 0.13f, 1500.0f, 0.5f },
    { 0.0f, 0.0f, 0.01f, 0.0f, 0.85f, 1.4f, 6200.0f, 0.0f },
    { 520.0f, 520.0f, 0.01f, 0.18f, 0.55f, 0.6f, 7200.0f, 0.4f },
} };

DrumSynth::DrumSynth()
{
    prepare (44100.0);
}

void DrumSynth::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    voices.fill (Voice {});
    triggerCounter = 0;
}

void DrumSynth::trigger (int pad, float level) noexcept
{
    if (pad < 0 || pad > 7)
        return;

    // Looking for the pad's own voice first is what keeps each pad to one voice; a free one is
    // taken only if the pad is silent.
    Voice* chosen = nullptr;
    for (auto& v : voices)
        if (v.active && v.pad == pad)
        {
            chosen = &v;
            break;
        }
    if (chosen == nullptr)
        for (auto& v : voices)
            if (! v.active)
            {
                chosen = &v;
                break;
            }
    if (chosen == nullptr)
        return;   // cannot happen: each pad holds at most one of the sixteen voices

    auto& v = *chosen;
    v = Voice {};
    v.active = true;
    v.pad = pad;
    // Even a level of 0 sounds, at 0.05.
    v.level = std::clamp (level, 0.05f, 1.0f);
    // The counter gives successive hits different noise, and prepare resets it, so the same hits
    // then repeat the same noise.
    v.noiseSeed = 22222u - (uint32_t) triggerCounter * 1640531535u;
    ++triggerCounter;
}

float DrumSynth::voiceSample (Voice& v) noexcept
{
    const auto& r = recipes[(size_t) v.pad];
    const float t = (float) v.time;
    const float dt = (float) (1.0 / sampleRate);

    float a = std::exp (-t / r.decaySeconds);
    // Reached after about 7.6 decay times, so a Kick (0.3 s) lasts about 2.3 seconds.
    if (a < 0.0005f)
    {
        v.active = false;
        return 0.0f;
    }

    // Pad 5 is the Clap. Taking the largest burst keeps overlaps from adding up: just before 9 ms
    // the factor has sunk to about 0.56, and at 9 ms it is back at 1.
    if (v.pad == 5)
    {
        const float tm = 1000.0f * t;
        float burst = 0.0f;
        for (float offset : clapBurstsMs)
            if (tm >= offset)
                burst = std::max (burst, std::exp (-(tm - offset) * 0.125f));
        a *= 0.35f + 0.65f * burst;
    }

    float tone = 0.0f;
    if (r.toneLevel > 0.0f)
    {
        const float f = (r.startHz - r.endHz) * std::exp (-t / r.sweepSeconds) + r.endHz;
        // Phase is accumulated, not computed from t, so the pitch sweep causes no jumps in the
        // wave.
        v.tonePhase += f * dt;
        if (v.tonePhase >= 1.0f)
            v.tonePhase -= 1.0f;
        tone = std::sin (twoPi * v.tonePhase) * r.toneLevel;
    }

    if (r.noiseLevel > 0.0f)
    {
        v.noiseSeed = v.noiseSeed * 1664525u + 1013904223u;
        // Keeps the generator's upper 23 bits, mapped to -1 up to just under 1.
        const float white = (float) ((int32_t) (v.noiseSeed >> 9) - 4194304) * (1.0f / 4194304.0f);
        v.highPass = 0.92f * (white - v.previousWhite + v.highPass);
        v.previousWhite = white;
        const float k = std::exp (-twoPi * r.noiseCutoffHz / (float) sampleRate);
        float n;
        if (r.bandAmount > 0.0f)
        {
            v.bandStage1 += (v.highPass - v.bandStage1) * (1.0f - k);
            v.bandStage2 += (v.bandStage1 - v.bandStage2) * (1.0f - k);
            // The difference of the two low-pass stages is the band; bandAmount blends it with the
            // plain high-passed noise.
            n = (v.bandStage1 - v.bandStage2) * r.bandAmount * 4.0f + (1.0f - r.bandAmount) * v.highPass;
        }
        else
        {
            v.lowPass += (v.highPass - v.lowPass) * (1.0f - k);
            n = v.lowPass;
        }
        tone += n * r.noiseLevel;
    }

    const float value = tone * a * v.level;
    v.time += (double) dt;
    // Soft clip for each voice before mixing: 1.0 becomes 0.84, while small values hardly change.
    return value - 0.16f * value * value * value;
}

void DrumSynth::render (float* first, float* second, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        float sum = 0.0f;
        for (auto& v : voices)
            if (v.active)
                sum += voiceSample (v);
        const float out = sum * outputGain;
        // Adds to what the buffers hold, so they need valid contents beforehand.
        first[i] += out;
        second[i] += out;
    }
}
