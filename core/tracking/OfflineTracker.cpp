#include "core/tracking/OfflineTracker.h"

#include "core/shared/PitchMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float none = std::numeric_limits<float>::quiet_NaN();

bool isSet (float v) noexcept { return v == v; }

// Median of the set values in [from, to]; NaN when there are none.
float medianOf (const std::vector<float>& values, int from, int to, std::vector<float>& scratch)
{
    scratch.clear();
    for (int i = std::max (from, 0); i <= to && i < (int) values.size(); ++i)
        if (isSet (values[(size_t) i]))
            scratch.push_back (values[(size_t) i]);
    return medianInPlace (scratch.data(), (int) scratch.size());
}

enum class Cut
{
    afterSilence,
    pitchChange,
    articulation
};

struct Piece
{
    int first;
    int last;
    Cut cut;          // why this piece starts where it does
};
} // namespace

std::vector<float> OfflineTracker::bendHeights (const std::vector<float>& pitch, int first, int last, float centre) const
{
    const int length = last - first + 1;
    std::vector<float> heights ((size_t) length, none);
    const auto at = [&] (int t) -> float& { return heights[(size_t) (t - first)]; };

    // The stable part, as the note's pitch was measured: the voice is followed from its start,
    // forward to the end and back to the note's first frame, one continuous path from the
    // note's own pitch. Frames that jump off the path are left out.
    const int stableFirst = first + std::min (length / 4, 8);
    const int stableLast = last - length / 8;
    float previous = centre;
    for (int t = stableFirst; t <= last; ++t)
        if (const float v = pitch[(size_t) t]; isSet (v) && std::fabs (v - previous) <= model.config.bendJumpSemitones)
            previous = at (t) = v;
    previous = centre;
    for (int t = stableFirst; t <= stableLast; ++t)
        if (isSet (at (t)))
        {
            previous = at (t);
            break;
        }
    for (int t = stableFirst - 1; t >= first; --t)
        if (const float v = pitch[(size_t) t]; isSet (v) && std::fabs (v - previous) <= model.config.bendJumpSemitones)
            previous = at (t) = v;

    // After the stable part: what leaves the note's own wobble is the release.
    float wobble = 0.0f;
    for (int t = stableFirst; t <= stableLast; ++t)
        if (isSet (at (t)))
            wobble = std::max (wobble, std::fabs (at (t) - centre));
    for (int t = stableLast + 1; t <= last; ++t)
        if (isSet (at (t)) && std::fabs (at (t) - centre) > wobble + model.config.releaseMarginSemitones)
            at (t) = none;
    return heights;
}

std::vector<SegmentedNote> OfflineTracker::segment (const std::vector<PitchFrame>& frames, const TrackerSettings& settings,
                                                   int64_t analysisWindow) const
{
    const int n = (int) frames.size();
    std::vector<float> scratch;
    scratch.reserve (64);

    // Voiced frames and their fractional notes, octave shift applied.
    std::vector<float> pitch ((size_t) n, none), level ((size_t) n, 0.0f);
    for (int t = 0; t < n; ++t)
    {
        const auto& f = frames[(size_t) t];
        level[(size_t) t] = f.level;
        if (isVoiced (f.frequency, f.clarity, f.level, settings))
            pitch[(size_t) t] = noteFromFrequency (f.frequency, settings.octave);
    }

    const auto levelAt = [&level] (int64_t t) { return level[(size_t) t]; };

    // A short median over the voiced neighbours: single-frame octave slips disappear.
    std::vector<float> smooth ((size_t) n, none);
    const int half = model.config.medianSpan / 2;
    for (int t = 0; t < n; ++t)
        if (isSet (pitch[(size_t) t]))
            smooth[(size_t) t] = medianOf (pitch, t - half, t + half, scratch);

    const auto smoothAt = [&smooth] (int64_t t) { return smooth[(size_t) t]; };

    // 1. Voiced regions; dropouts of up to maxBridgedGap frames stay inside.
    std::vector<Piece> pieces;
    for (int t = 0; t < n;)
    {
        if (! isSet (smooth[(size_t) t]))
        {
            ++t;
            continue;
        }
        int last = t, gap = 0, u = t + 1;
        for (; u < n; ++u)
        {
            if (isSet (smooth[(size_t) u]))
            {
                last = u;
                gap = 0;
            }
            else if (++gap > model.config.maxBridgedGap)
                break;
        }
        pieces.push_back ({ t, last, Cut::afterSilence });
        t = last + 1;
    }

    // 2. Changes of note: the pitch settles at a new height for changeFrames frames in a row.
    //    The new note starts where the pitch left the old one (a glide belongs to its target).
    {
        std::vector<Piece> split;
        for (const auto& region : pieces)
        {
            int start = region.first;
            Cut cut = region.cut;
            for (int t = start + model.config.changeFrames; t <= region.last; ++t)
            {
                const int runFirst = t - model.config.changeFrames + 1;
                const float reference = medianOf (smooth, std::max (start, runFirst - model.config.referenceFrames), runFirst - 1, scratch);
                if (! isSet (reference))
                    continue;
                const int change = model.changeOfNote (smoothAt, runFirst, reference);
                if (change == 0)
                    continue;

                const auto direction = (float) change;
                int boundary = runFirst;
                while (boundary - 1 > start && isSet (smooth[(size_t) boundary - 1])
                       && (smooth[(size_t) boundary - 1] - reference) * direction > 0.25f)
                    --boundary;
                // In legato the new note's attack often comes before the pitch track turns
                // (the old note still rings): a clear rise of the level shortly before the
                // turn marks the onset.
                {
                    float bestRise = model.config.onsetRiseRatio;
                    int attack = -1;
                    for (int u = std::max (start + 2, boundary - model.config.onsetSearchFrames); u <= boundary; ++u)
                    {
                        const float before = std::max (level[(size_t) u - 2], 1.0e-6f);
                        const float rise = level[(size_t) u] / before;
                        if (rise > bestRise)
                        {
                            bestRise = rise;
                            attack = u - 1;
                        }
                    }
                    if (attack > start)
                        boundary = attack;
                }
                split.push_back ({ start, boundary - 1, cut });
                start = boundary;
                cut = Cut::pitchChange;
                t = boundary + model.config.changeFrames - 1;
            }
            split.push_back ({ start, region.last, cut });
        }
        pieces.swap (split);
    }

    // 3. Re-articulation: inside a piece the level falls to a valley well below the peaks on
    //    both sides and rises again (a consonant, a breath, a new attack on the same pitch).
    {
        std::vector<Piece> split;
        std::vector<int> valleys;
        for (const auto& piece : pieces)
        {
            // A tremolo's valleys come one after another at its rate and alike: a valley with two
            // more as deep (within 6 dB) a tremolo period or two away is the wobble's, not a new
            // attack.
            valleys.clear();
            for (int t = piece.first + 2; t <= piece.last - 2; ++t)
                if (model.isValley (levelAt, t, piece.first, piece.last))
                    valleys.push_back (t);
            int start = piece.first;
            Cut cut = piece.cut;
            for (int t = start + 2; t <= piece.last - 2; ++t)
            {
                if (! model.isValley (levelAt, t, start, piece.last) || model.inTremolo (levelAt, t, valleys))
                    continue;
                // An attack's own swell and settle is no new note: the note before the valley
                // must have lasted a while.
                if (t + 1 - start < model.config.minFramesBeforeDip)
                    continue;
                split.push_back ({ start, t, cut });
                start = t + 1;
                cut = Cut::articulation;
            }
            split.push_back ({ start, piece.last, cut });
        }
        pieces.swap (split);
    }

    // 4. No blips: a piece shorter than the minimum note joins the piece it touches (the next
    //    one first: a scoop or a consonant belongs to the note it leads into); an isolated
    //    short piece is dropped.
    for (bool changed = true; changed;)
    {
        changed = false;
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            if (pieces[i].last - pieces[i].first + 1 >= model.config.minNoteFrames)
                continue;
            if (i + 1 < pieces.size() && pieces[i + 1].first == pieces[i].last + 1)
            {
                pieces[i + 1].first = pieces[i].first;
                pieces[i + 1].cut = pieces[i].cut;
            }
            else if (i > 0 && pieces[i - 1].last + 1 == pieces[i].first)
                pieces[i - 1].last = pieces[i].last;
            pieces.erase (pieces.begin() + (std::ptrdiff_t) i);
            changed = true;
            break;
        }
    }

    // 5. Each piece's pitch from its stable part, then the pitch mode's rules. Neighbours that
    //    land on the same note without a re-articulation between them are one note, unless
    //    they were sung a semitone or more apart: snapping to a scale does not join two notes
    //    the pitch told apart (F#4 then G4 in C major are two G4s).
    struct Decided
    {
        Piece piece;
        float pitch;
        int note;
        long chromatic;   // the sung pitch rounded to a semitone
    };
    std::vector<Decided> decided;
    for (const auto& piece : pieces)
    {
        const int length = piece.last - piece.first + 1;
        const int skipHead = std::min (length / 4, 8);
        const int skipTail = length / 8;
        float centre = medianOf (pitch, piece.first + skipHead, piece.last - skipTail, scratch);
        if (! isSet (centre))
            centre = medianOf (smooth, piece.first, piece.last, scratch);
        if (! isSet (centre) || centre < 0.0f || centre > 127.0f)
            continue;
        const int note = std::clamp (quantizeNote (centre, settings), 0, 127);
        const long chromatic = std::lround (centre);
        if (! decided.empty() && decided.back().note == note && decided.back().chromatic == chromatic
            && decided.back().piece.last + 1 == piece.first && piece.cut == Cut::pitchChange)
        {
            decided.back().piece.last = piece.last;
            continue;
        }
        decided.push_back ({ piece, centre, note, chromatic });
    }

    // 6. Notes in host samples: a note starts inside its first analysis window (the window
    //    ends at the frame's position) and ends at the middle of its last one.
    std::vector<SegmentedNote> notes;
    const auto back = model.onsetOffset (analysisWindow);
    for (const auto& d : decided)
    {
        SegmentedNote note;
        note.start = std::max<int64_t> (0, frames[(size_t) d.piece.first].position - back);
        // Heard in the recording's first window: the voice may have begun on its first sample.
        if (frames[(size_t) d.piece.first].position <= analysisWindow)
            note.start = 0;
        if (! notes.empty())
            note.start = std::max (note.start, notes.back().end);
        note.end = std::max (note.start + 1, frames[(size_t) d.piece.last].position - analysisWindow / 2);
        note.note = d.note;
        note.pitch = d.pitch;
        const float medianLevel = medianOf (level, d.piece.first, d.piece.last, scratch);
        note.velocity = velocityFromLevel (medianLevel);

        if (settings.pitchMode == TrackerSettings::Free)
        {
            const auto heights = bendHeights (pitch, d.piece.first, d.piece.last, d.pitch);
            int lastValue = -1;
            for (int t = d.piece.first; t <= d.piece.last; ++t)
            {
                const float v = heights[(size_t) (t - d.piece.first)];
                if (! isSet (v))
                    continue;
                const int value = bendValue (v - (float) note.note, settings.bendRange);
                if (value == lastValue)
                    continue;
                const int64_t at = lastValue < 0 ? note.start : std::max (note.start, frames[(size_t) t].position);
                note.bends.push_back ({ at, value });
                lastValue = value;
            }
            if (note.bends.empty())
                note.bends.push_back ({ note.start, 8192 });
        }
        notes.push_back (std::move (note));
    }
    // A note ends no later than the next one starts.
    for (size_t i = 0; i + 1 < notes.size(); ++i)
        notes[i].end = std::clamp (notes[i].end, notes[i].start + 1, std::max (notes[i].start + 1, notes[i + 1].start));
    // Bends only while the note sounds; of those moved onto the same sample, the last.
    for (auto& note : notes)
    {
        std::vector<SegmentedNote::Bend> kept;
        for (auto bend : note.bends)
        {
            bend.position = std::clamp (bend.position, note.start, note.end - 1);
            if (! kept.empty() && kept.back().position == bend.position)
                kept.back().value = bend.value;
            else
                kept.push_back (bend);
        }
        note.bends.swap (kept);
    }
    return notes;
}
