/*
 * Mixes up to eight decaying or held voices into one mono signal and spreads it to stereo through
 * a chorus and an echo. A note claims a slot in the voice array, each sample advances its
 * envelope, oscillators and filter, and the slot frees itself once the release reaches zero. The
 * effects run for every rendered sample, even with no voice active, so echoes ring on after the
 * last note.
 */
#include "sound/MelodySynth.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.28318530717958647692f;
// The two detuned oscillators: -7 and +6 cents.
const float ratioLow = std::pow (2.0f, -7.0f / 1200.0f);
const float ratioHigh = std::pow (2.0f, 6.0f / 1200.0f);

// The minimum must be a positive power of two, as the result less one serves as an index mask;
// zero would loop for ever. From 4096, a need of 642 stays at 4096 and 5570 gives 8192.
int powerOfTwoAtLeast (int minimum, int value)
{
    int size = minimum;
    while (size < value)
        size *= 2;
    return size;
}

// For a phase from 0 to 1 the output runs from -0.75 to 0.75, the cubic term flattening the ramp
// towards both ends.
inline float curvedSaw (float phase) noexcept
{
    const float x = phase - 0.5f;
    return 2.0f * x - 2.0f * x * x * x;
}
} // namespace

MelodySynth::MelodySynth()
{
    // Until this runs the delay lines are empty and the envelope steps zero, so rendering depends
    // on it.
    prepare (44100.0);
}

void MelodySynth::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // The chorus reads up to 14.5 ms back and the echo 380 ms; keep the usual line lengths
    // wherever they are long enough.
    const int chorusReach = (int) std::ceil (0.0145 * newSampleRate) + 2;
    echoDelay = (int) (0.38 * newSampleRate);
    const int chorusLength = powerOfTwoAtLeast (4096, chorusReach);
    const int echoLength = powerOfTwoAtLeast (131072, echoDelay + 1);
    chorusA.assign ((size_t) chorusLength, 0.0f);
    chorusB.assign ((size_t) chorusLength, 0.0f);
    echoA.assign ((size_t) echoLength, 0.0f);
    echoB.assign ((size_t) echoLength, 0.0f);
    chorusMask = chorusLength - 1;
    echoMask = echoLength - 1;

    // The bend is not reset here, so it carries over to the notes that follow.
    voices.fill (Voice {});
    chorusWrite = 0;
    echoWrite = 0;
    chorusPhase = 0.0f;
    echoDampA = echoDampB = 0.0f;
    voiceCounter = 0;

    // The envelope is linear: at 44100 Hz the attack takes about 1985 samples, and a release from
    // half height lasts 0.275 s rather than 0.55 s.
    attackStep = (float) (1.0 / (0.045 * newSampleRate));
    releaseStep = (float) (1.0 / (0.55 * newSampleRate));
}

void MelodySynth::noteOn (int note, float level) noexcept
{
    Voice* chosen = nullptr;
    // A releasing voice still counts as active, so its slot is not free until its tail has ended.
    for (auto& v : voices)
        if (! v.active)
        {
            chosen = &v;
            break;
        }
    if (chosen == nullptr)
    {
        // All busy: cut the one started longest ago.
        chosen = &voices[0];
        for (auto& v : voices)
            if (v.age < chosen->age)
                chosen = &v;
    }

    auto& v = *chosen;
    v.active = true;
    v.note = note;
    v.frequency = 440.0f * std::pow (2.0f, (float) (note - 69) / 12.0f);
    v.level = std::clamp (level, 0.05f, 1.0f);
    v.phase1 = v.phase2 = v.phase3 = v.subPhase = 0.0f;
    v.envelope = 0.0f;
    v.stage = 0;
    v.filterStage1 = v.filterStage2 = 0.0f;

    ++voiceCounter;
    v.age = voiceCounter;
    // Steps of 0.37 of a turn keep successive notes' vibrato out of step: 0.37, 0.74, then 0.11.
    const double spread = (double) voiceCounter * 0.37;
    v.vibratoPhase = (float) (spread - std::floor (spread));
}

void MelodySynth::noteOff (int note) noexcept
{
    // Every voice holding this note is released, so one call ends a note struck twice. A voice
    // still in its attack falls from the level it has reached.
    for (auto& v : voices)
        if (v.active && v.note == note && v.stage < 2)
            v.stage = 2;
}

float MelodySynth::voiceSample (Voice& v) noexcept
{
    if (v.stage == 0)
    {
        v.envelope += attackStep;
        if (v.envelope >= 1.0f)
        {
            v.envelope = 1.0f;
            v.stage = 1;
        }
    }
    else if (v.stage == 2)
    {
        v.envelope -= releaseStep;
        if (v.envelope <= 0.0f)
        {
            v.envelope = 0.0f;
            v.active = false;
            return 0.0f;
        }
    }

    const float rate = (float) sampleRate;
    v.vibratoPhase += 0.6f / rate;
    if (v.vibratoPhase > 1.0f)
        v.vibratoPhase -= 1.0f;
    const float vibratoCents = 4.0f * std::sin (twoPi * v.vibratoPhase);

    const float f = v.frequency * std::pow (2.0f, (vibratoCents * 0.01f + bend) / 12.0f);

    // One subtraction is enough to wrap only while the frequency stays below the sample rate.
    auto advance = [rate] (float& phase, float hz)
    {
        phase += hz / rate;
        if (phase >= 1.0f)
            phase -= 1.0f;
    };
    advance (v.phase1, ratioLow * f);
    advance (v.phase2, f);
    advance (v.phase3, ratioHigh * f);
    const float mix = 0.33f * (curvedSaw (v.phase1) + curvedSaw (v.phase2) + curvedSaw (v.phase3));

    advance (v.subPhase, 0.5f * f);
    const float sub = 0.45f * std::sin (twoPi * v.subPhase);

    // The cutoff follows the note and the envelope, not the bend or the vibrato.
    const float cutoff = std::clamp ((brightness * 5200.0f + 220.0f + 0.9f * v.frequency) * (0.7f * v.envelope + 0.3f),
                                     60.0f, 0.45f * rate);
    // For note 69 the cutoff rises from about 887 Hz at zero envelope to 2956 Hz at full, where k
    // is about 0.66 at 44100 Hz and each stage closes 34% of its gap per sample.
    const float k = std::exp (-twoPi * cutoff / rate);
    const float x = mix + sub;
    v.filterStage1 += (x - v.filterStage1) * (1.0f - k);
    v.filterStage2 += (v.filterStage1 - v.filterStage2) * (1.0f - k);

    return v.envelope * v.filterStage2 * v.level;
}

void MelodySynth::effectsSample (float dry, float& outA, float& outB) noexcept
{
    const float rate = (float) sampleRate;

    // Chorus: two taps around 11 ms, modulated by +-3.5 ms in opposite directions.
    chorusPhase += 0.19f / rate;
    if (chorusPhase >= 1.0f)
        chorusPhase -= 1.0f;
    const int w = chorusWrite;
    chorusA[(size_t) w] = dry;
    chorusB[(size_t) w] = dry;
    const float base = 0.011f * rate;
    const float depth = 0.0035f * rate;
    const float m = depth * std::sin (twoPi * chorusPhase);
    const float length = (float) (chorusMask + 1);
    auto tap = [this, length] (const std::vector<float>& line, float position)
    {
        // At 44100 Hz, a write index of 100 and a centred delay of 485.1 give -385.1, which wraps
        // to 3710.9: 10% of sample 3710 and 90% of 3711.
        while (position < 0.0f)
            position += length;
        const int index = (int) position & chorusMask;
        const float fraction = position - std::floor (position);
        return line[(size_t) index] * (1.0f - fraction) + line[(size_t) ((index + 1) & chorusMask)] * fraction;
    };
    const float tapA = tap (chorusA, (float) w - (base + m));
    const float tapB = tap (chorusB, (float) w - (base - m));
    const float wetA = 0.5f * tapA + 0.6f * dry;
    const float wetB = 0.5f * tapB + 0.6f * dry;
    chorusWrite = (w + 1) & chorusMask;

    // Echo: 380 ms, each side feeding the other through a damping low-pass.
    const int r = (echoWrite - echoDelay + echoMask + 1) & echoMask;
    const float eA = echoA[(size_t) r];
    const float eB = echoB[(size_t) r];
    echoDampA += (eB - echoDampA) * 0.35f;
    echoDampB += (eA - echoDampB) * 0.35f;
    // The 0.42 feedback stays below one, so repeats die away.
    echoA[(size_t) echoWrite] = 0.42f * echoDampA + wetA;
    echoB[(size_t) echoWrite] = 0.42f * echoDampB + wetB;
    echoWrite = (echoWrite + 1) & echoMask;

    outA += wetA + 0.3f * eA;
    outB += wetB + 0.3f * eB;
}

void MelodySynth::render (float* first, float* second, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        float sum = 0.0f;
        for (auto& v : voices)
            if (v.active)
                sum += voiceSample (v);
        effectsSample (gain * sum, first[i], second[i]);
    }
}
