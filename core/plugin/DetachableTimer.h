#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

/** A message-thread timer that its owner can stop from any thread, safely.

    A host may destroy a plug-in on its own thread while JUCE's message thread runs the
    plug-in's timers (an LV2 host always does: the wrapper keeps a message thread of its own).
    juce::Timer::stopTimer() from another thread does not wait for a callback already in
    progress, so the owner could be destroyed under its own callback. Here the callback runs
    under a mutex that detach() also takes: once detach() returns, the callback is not running
    and never calls the owner again. The timer object itself may still be in use by the
    message thread at that moment; release() hands it to the message thread to delete. */
class DetachableTimer final : private juce::Timer
{
public:
    explicit DetachableTimer (std::function<void()> callbackToUse);
    ~DetachableTimer() override;

    void start (int intervalMs);

    /** After this returns the callback is neither running nor called again. Any thread. */
    void detach();

    /** Detaches and deletes the timer: at once on the message thread (or with none), else
        as a message to the message thread, after any callback in progress has returned. */
    static void release (std::unique_ptr<DetachableTimer> timer);

private:
    void timerCallback() override;

    std::mutex mutex;
    std::function<void()> callback;
};
