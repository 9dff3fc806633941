#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The built-in melody sound: eight subtractive voices (three detuned curved saws and a sub
// sine through two one-pole low-passes whose cutoff follows the envelope), then a stereo
// chorus and a crossed, damped ping-pong echo. Audio thread only; nothing allocates after
// prepare().
class MelodySynth
{
public:
    static constexpr int numVoices = 8;

    struct Voice
    {
        bool active = false;
        int32_t note = -1;
        float frequency = 440.0f;
        float level = 0.8f;
        float phase1 = 0.0f, phase2 = 0.0f, phase3 = 0.0f;
        float subPhase = 0.0f;
        float envelope = 0.0f;
        int32_t stage = 0;           // 0 attack, 1 sustain, 2 release
        float filterStage1 = 0.0f, filterStage2 = 0.0f;
        float vibratoPhase = 0.0f;
        int64_t age = 0;
    };

    MelodySynth();

    // Sizes and clears the delay lines and silences every voice. The lines are 4096 and
    // 131072 samples at the usual rates and grow (to powers of two) only where a rate
    // needs more than that for the 14.5 ms chorus reach or the 380 ms echo.
    void prepare (double sampleRate);

    void noteOn (int note, float level) noexcept;
    void noteOff (int note) noexcept;
    void setBend (float semitones) noexcept { bend = semitones; }

    // Adds the synth's sound to both buffers.
    void render (float* first, float* second, int numSamples) noexcept;

    // Chorus and echo for one dry sample; adds to outA and outB. render() uses it per sample.
    void effectsSample (float dry, float& outA, float& outB) noexcept;

    const Voice& getVoice (int index) const noexcept { return voices[(std::size_t) index]; }
    float getBend() const noexcept { return bend; }
    int getChorusLength() const noexcept { return (int) chorusA.size(); }
    int getEchoLength() const noexcept { return (int) echoA.size(); }
    int getEchoDelay() const noexcept { return echoDelay; }

private:
    float voiceSample (Voice& voice) noexcept;

    double sampleRate = 44100.0;
    const float gain = 0.45f;
    const float brightness = 0.45f;
    float bend = 0.0f;
    int64_t voiceCounter = 0;
    std::array<Voice, numVoices> voices {};
    std::vector<float> chorusA, chorusB;
    int chorusWrite = 0;
    float chorusPhase = 0.0f;
    std::vector<float> echoA, echoB;
    int echoWrite = 0;
    float echoDampA = 0.0f, echoDampB = 0.0f;

    // Derived from the rate in prepare().
    int chorusMask = 4095;
    int echoMask = 131071;
    int echoDelay = 16758;
    float attackStep = 0.0f, releaseStep = 0.0f;
};
