#pragma once

#include "core/takes/MidiEventQueue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// One take: what the plug-in wrote from a first note to the silence after it.
struct Take
{
    struct Event
    {
        double seconds;   // from the take's first note
        double beat;      // the host's quarter notes, NaN when it was not playing
        std::array<uint8_t, 3> bytes;
        uint8_t size;
    };

    double startSeconds = 0.0;   // the first note on the processor's clock
    int64_t startedAt = 0;       // when it was heard, in milliseconds since 1970 (for its file's name)
    std::vector<Event> events;
    bool truncated = false;      // longer than maxEvents: the rest was not kept
};

// The message thread's side of the takes: it reads what the audio thread queued and keeps
// the last few takes, the current one first. A take starts at a note-on and ends when no
// note has sounded for silenceSeconds (or when startNewTake is called); events outside a take
// (a wheel centred after the last note) are not kept, but a take begins with the wheel as its
// first note found it.
class TakeRecorder
{
public:
    // In 3281 pauses between the notes of 67 sung recordings (SSVD), the longest lasted
    // 2.55 s and 99 % were under 1.2 s: a take ends after 3 s without a note, so a breath
    // stays in the phrase and a new attempt after a pause is a new take.
    static constexpr double silenceSeconds = 3.0;
    static constexpr size_t maxTakes = 8;
    static constexpr size_t maxEvents = 100000;   // about 10 minutes of Free mode's bends

    // Moves every queued event into the takes; `nowSeconds` is the processor's clock (the
    // audio processed so far), which ends a take once it has been silent long enough.
    void drain (MidiEventQueue& queue, double nowSeconds);

    // The next note starts a new take.
    void startNewTake() noexcept { open = false; }

    // The takes of a recorder this one replaces, kept after this one's own (which are newer),
    // as many as there is room for; the one going on there is over here.
    void keepEarlierTakes (const TakeRecorder& earlier);

    // The takes, the newest (maybe still going on) first.
    const std::deque<Take>& getTakes() const noexcept { return takes; }
    bool isRecording() const noexcept { return open; }

private:
    void add (const MidiEventQueue::Event& event);

    std::deque<Take> takes;
    std::array<MidiEventQueue::Event, 16> wheels {};   // each channel's last pitch-wheel event
    bool open = false;
    int sounding = 0;          // notes on minus notes off in the open take
    double lastNoteSeconds = 0.0;
};
