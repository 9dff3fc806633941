// The latency timer's teardown: a host (every LV2 host) may destroy the plug-in on its own
// thread while the message thread runs the plug-in's timer.
#include "core/plugin/DetachableTimer.h"
#include "core/plugin/MoonwhisperProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Runs the message loop on this (the message) thread until the worker has finished.
void dispatchUntilDone (std::thread& worker, const std::atomic<bool>& done)
{
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    worker.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
} // namespace

TEST (DetachableTimer, DetachFromAnotherThreadWaitsForTheCallbackInProgress)
{
    std::atomic<bool> done { false };
    std::atomic<int> calls { 0 }, inProgress { 0 }, overlaps { 0 }, callsAfterDetach { 0 };
    std::thread worker ([&]
    {
        for (int round = 0; round < 20; ++round)
        {
            std::atomic<bool> detached { false };
            auto timer = std::make_unique<DetachableTimer> ([&]
            {
                if (detached.load())
                    ++callsAfterDetach;
                ++inProgress;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
                ++calls;
                --inProgress;
            });
            timer->start (1);
            while (inProgress.load() == 0)   // detach while a callback is running
                std::this_thread::yield();
            timer->detach();
            detached = true;
            if (inProgress.load() != 0)
                ++overlaps;
            const int afterDetach = calls.load();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            EXPECT_EQ (calls.load(), afterDetach);
            DetachableTimer::release (std::move (timer));
        }
        done = true;
    });
    dispatchUntilDone (worker, done);
    EXPECT_EQ (overlaps.load(), 0);
    EXPECT_EQ (callsAfterDetach.load(), 0);
    EXPECT_GE (calls.load(), 20);
}

TEST (DetachableTimer, ProcessorsDestroyedOffTheMessageThreadWhileTheirTimersRun)
{
    // Each processor lives about one timer period, so its latency callback is often due or
    // running on the message thread as another thread destroys it. The sanitizer builds
    // report any use of a destroyed processor.
    std::atomic<bool> done { false };
    std::thread worker ([&]
    {
        for (int i = 0; i < 12; ++i)
        {
            auto processor = std::make_unique<MoonwhisperProcessor>();
            processor->parameters.getParameter ("tracking")->setValueNotifyingHost (1.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (45 + 3 * i));
            processor.reset();
        }
        done = true;
    });
    dispatchUntilDone (worker, done);
}
