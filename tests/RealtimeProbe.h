#pragma once

// Counts heap allocations and blocking lock acquisitions made by the current thread while
// a RealtimeProbe is alive. The test binary replaces the global operator new and wraps
// pthread_mutex_lock / pthread_rwlock_*lock, so JUCE's locks are seen too.
class RealtimeProbe
{
public:
    RealtimeProbe();
    ~RealtimeProbe();

    long allocations() const;
    long locks() const;

    // False in builds where blocking locks cannot be counted (ThreadSanitizer).
    static bool countsLocks();

private:
    long allocationsAtStart;
    long locksAtStart;
};
