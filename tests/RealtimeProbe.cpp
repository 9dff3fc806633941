/*
 * Replaces the global operator new and delete and, where lock counting is built in, the blocking
 * pthread lock functions, so calls made by the whole test binary pass through here. Each
 * replacement adds to a counter only while its own thread has a live probe, then does the real
 * work. A probe remembers the counters when it starts and reports the difference.
 */
#include "RealtimeProbe.h"

#include <cstdlib>
#include <new>
#include <pthread.h>

namespace
{
// A count rather than a flag, so probes can be nested: when the inner one ends, the outer one goes
// on counting.
thread_local int armed = 0;
thread_local long allocationCount = 0;
thread_local long lockCount = 0;

void* countedAlloc (std::size_t size)
{
    if (armed > 0)
        ++allocationCount;
    // malloc may return null for size 0, but operator new must return a usable pointer, so at
    // least one byte is requested.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc (std::size_t size, std::size_t alignment)
{
    if (armed > 0)
        ++allocationCount;
    void* p = nullptr;
    // posix_memalign rejects alignments smaller than a pointer, so an alignment of 4 is raised to
    // 8 on a 64-bit system.
    if (posix_memalign (&p, alignment < sizeof (void*) ? sizeof (void*) : alignment, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
} // namespace

RealtimeProbe::RealtimeProbe() : allocationsAtStart (allocationCount), locksAtStart (lockCount) { ++armed; }
RealtimeProbe::~RealtimeProbe() { --armed; }
long RealtimeProbe::allocations() const { return allocationCount - allocationsAtStart; }
long RealtimeProbe::locks() const { return lockCount - locksAtStart; }

bool RealtimeProbe::countsLocks()
{
#ifdef MOONWHISPER_NO_LOCK_PROBE
    return false;
#else
    return true;
#endif
}

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form must report failure as null, so the exception stops here; the attempt has
    // still been counted.
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, (std::size_t) a); }
// Memory from malloc and from posix_memalign is released by free alike, so the delete forms need
// no distinction. Frees are not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#ifndef MOONWHISPER_NO_LOCK_PROBE
// Blocking lock entry points; the try-lock variants are left alone because a try-lock
// never waits.
// glibc still exports its own entry points under these old versioned names.
extern "C" int __pthread_mutex_lock (pthread_mutex_t*);
extern "C" int __pthread_rwlock_rdlock (pthread_rwlock_t*);
extern "C" int __pthread_rwlock_wrlock (pthread_rwlock_t*);
// Binds the declared name to the versioned symbol inside glibc. The wrappers need this second way
// in, because calling pthread_mutex_lock from its own replacement would recurse without end.
__asm__ (".symver __pthread_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver __pthread_rwlock_rdlock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver __pthread_rwlock_wrlock, __pthread_rwlock_wrlock@GLIBC_2.2.5");

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    // The call is counted whether or not the lock is free, so a lock that could wait shows up even
    // when nobody contends for it.
    if (armed > 0)
        ++lockCount;
    return __pthread_mutex_lock (m);
}

extern "C" int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    if (armed > 0)
        ++lockCount;
    return __pthread_rwlock_rdlock (l);
}

extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    if (armed > 0)
        ++lockCount;
    return __pthread_rwlock_wrlock (l);
}
#endif
