#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The built-in drum kit: one fixed recipe per pad (a sine with an exponential pitch sweep,
// high-passed noise through a low-pass or a band-pass, an exponential decay, a soft clip;
// the Clap adds four bursts). Each pad sounds at most once at a time: a new hit restarts
// its voice. Audio thread only; nothing allocates.
class DrumSynth
{
public:
    static constexpr int numVoices = 16;

    struct Recipe
    {
        float startHz, endHz, sweepSeconds, toneLevel, noiseLevel, decaySeconds, noiseCutoffHz, bandAmount;
    };
    static const std::array<Recipe, 8> recipes;

    struct Voice
    {
        bool active = false;
        int32_t pad = 0;
        float level = 1.0f;
        double time = 0.0;
        float tonePhase = 0.0f;
        float lowPass = 0.0f;
        float highPass = 0.0f;
        float previousWhite = 0.0f;
        float bandStage1 = 0.0f, bandStage2 = 0.0f;
        uint32_t noiseSeed = 22222u;
    };

    DrumSynth();

    void prepare (double sampleRate);
    void trigger (int pad, float level) noexcept;

    // Adds the kit's sound to both buffers.
    void render (float* first, float* second, int numSamples) noexcept;

    const Voice& getVoice (int index) const noexcept { return voices[(std::size_t) index]; }
    uint64_t getTriggerCount() const noexcept { return triggerCounter; }

private:
    float voiceSample (Voice& voice) noexcept;

    double sampleRate = 44100.0;
    const float outputGain = 0.4f;
    std::array<Voice, numVoices> voices {};
    uint64_t triggerCounter = 0;
};
