#include "core/plugin/DetachableTimer.h"

DetachableTimer::DetachableTimer (std::function<void()> callbackToUse)
    : callback (std::move (callbackToUse))
{
}

DetachableTimer::~DetachableTimer()
{
    stopTimer();
}

void DetachableTimer::start (int intervalMs)
{
    startTimer (intervalMs);
}

void DetachableTimer::detach()
{
    const std::lock_guard<std::mutex> lock (mutex);
    callback = nullptr;
    stopTimer();
}

void DetachableTimer::timerCallback()
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (callback)
        callback();
}

void DetachableTimer::release (std::unique_ptr<DetachableTimer> timer)
{
    if (timer == nullptr)
        return;
    timer->detach();
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return; // deleted here: no callback can be running on this thread
    // A callback may be between the timer thread picking this timer and calling it: delete
    // it on the message thread, after that call. If the message loop never runs the message,
    // the message manager deletes it when it shuts down.
    std::shared_ptr<DetachableTimer> shared (timer.release());
    juce::MessageManager::callAsync ([shared] {});
}
