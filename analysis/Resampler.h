#pragma once

#include <cstdint>
#include <vector>

// Band-limited sample-rate conversion of a stream, for analyses that must see the same samples
// whatever rate a recording was made at (the offline note tracker runs at one fixed rate).
//
// Bandlimited interpolation (J. O. Smith and P. Gossett, "A flexible sampling-rate conversion
// method", ICASSP 1984; J. O. Smith, "Digital Audio Resampling Home Page", CCRMA, 2002): each
// output sample is the input weighed by a Kaiser-windowed sinc low-pass (Kaiser, "Nonrecursive
// digital filter design using the I0-sinh window function", 1974) centred on the output's
// instant. The low-pass sits below the lower of the two Nyquist frequencies, so going down
// nothing aliases and going up no images appear: `zeroCrossings` of the sinc on each side,
// beta 8.6, the cut-off placed (by Kaiser's transition-width estimate) so the stop band
// begins at the lower Nyquist frequency. Measured: flat within 0.001 dB to 0.75 of that
// frequency, -0.2 dB at 0.8, -10 dB at 0.9, at least 87 dB down beyond it. 200 taps per output
// sample from 192 kHz down to 44.1 kHz, 50 from 48 kHz, 46 from 8 to 22.05 kHz up.
//
// The kernel is tabulated per phase: with integer rates whose ratio reduces to at most
// `maxExactPhases` phases (every common rate pair: 147 or 441 for 44.1 kHz against the
// 8/16/32/48/96/192 kHz family, 1 to 4 within the 44.1 kHz family) each output uses the exact
// phase; otherwise the table holds `interpolatedPhases` phases and adjacent ones are blended
// linearly (Smith's interpolated table). Rates are rounded to whole hertz.
//
// Timing: output sample k is the signal at the instant k / outputRate (input sample
// k * inputRate / outputRate); there is no delay to compensate. The input is taken as silent
// before its first sample and after its last; finish() writes the outputs up to the instant of
// the input's end. Equal rates pass the samples through untouched.
//
// Allocates as it goes: for offline use, not for an audio thread.
class Resampler
{
public:
    static constexpr int zeroCrossings = 20;
    static constexpr double kaiserBeta = 8.6;
    static constexpr int maxExactPhases = 4096;
    static constexpr int interpolatedPhases = 1024;

    Resampler (double inputRate, double outputRate);

    // Appends to `output` every output sample the input so far decides.
    void process (const float* input, int numSamples, std::vector<float>& output);

    // The input has ended: appends the remaining output samples, those whose instants come
    // before the end of the input (ceil (inputLength * outputRate / inputRate) in all).
    void finish (std::vector<float>& output);

    // The input sample nearest to an output sample's instant, and the other way round.
    int64_t toInput (int64_t outputPosition) const noexcept;
    int64_t toOutput (int64_t inputPosition) const noexcept;

    bool passesThrough() const noexcept { return inputStep == phases; }
    int getTaps() const noexcept { return taps; }
    double getCutoff() const noexcept { return cutoff; }   // cycles per input sample

private:
    bool computeNext (float& out) const noexcept;

    int64_t inputRate = 0, outputRate = 0;
    int64_t phases = 1;        // L: an output instant is a multiple of 1 / L input samples
    int64_t inputStep = 1;     // M: the input advances M / L samples per output sample
    bool exact = true;         // one table row per phase (else interpolated rows)
    int tableRows = 1;
    int half = 1;              // taps on each side of the instant
    int taps = 2;
    double cutoff = 0.5;
    std::vector<float> table;  // tableRows (+ 1 when interpolated) rows of `taps` weights

    std::vector<float> history;    // input samples from historyStart on (zeros before the input)
    int64_t historyStart = 0;      // absolute index of history[0]
    int64_t received = 0;          // input samples given
    int64_t produced = 0;          // output samples written
    bool finished = false;
};
