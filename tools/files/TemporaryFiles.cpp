/*
 * Keeps a fixed table of paths that a signal handler can delete without allocating or locking. A
 * Registration claims a slot and fills it, and its destructor gives the slot back; the handler
 * acts only once removeOnSignals() has run.
 */
#include "tools/files/TemporaryFiles.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{
constexpr int maxFiles = 64;
constexpr size_t maxPath = 4096;

// A slot is free, being filled (the handler skips it) or holding a path.
enum SlotState : int { freeSlot, filling, holding };

std::array<std::atomic<int>, maxFiles> states {};
char paths[maxFiles][maxPath];

static_assert (std::atomic<int>::is_always_lock_free, "the signal handler reads the slot states");

extern "C" void removeAndDie (int signalNumber)
{
    // Only async-signal-safe calls here: unlink, signal, raise.
    for (int i = 0; i < maxFiles; ++i)
        if (states[(size_t) i].load() == holding)
            unlink (paths[i]);
    // With the default action restored, the raised signal ends the process itself, once the
    // handler returns and unblocks it.
    std::signal (signalNumber, SIG_DFL);
    raise (signalNumber);
}
} // namespace

namespace TemporaryFiles
{
void removeOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removeAndDie;
    sigemptyset (&action.sa_mask);
    sigaddset (&action.sa_mask, SIGINT);
    sigaddset (&action.sa_mask, SIGTERM);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

Registration::Registration (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    // A path too long for a slot stays unregistered, as does one that finds no slot free.
    if (path.size() >= maxPath)
        return;
    for (int i = 0; i < maxFiles; ++i)
    {
        int expected = freeSlot;
        // The exchange lets one thread win the slot; holding is stored after the copy, so the
        // handler never sees half a path.
        if (states[(size_t) i].compare_exchange_strong (expected, filling))
        {
            std::memcpy (paths[i], path.c_str(), path.size() + 1);
            states[(size_t) i].store (holding);
            slot = i;
            return;
        }
    }
}

Registration::~Registration()
{
    if (slot >= 0)
        states[(size_t) slot].store (freeSlot);
}

int numRegistered()
{
    int count = 0;
    for (const auto& state : states)
        count += state.load() == holding ? 1 : 0;
    return count;
}
} // namespace TemporaryFiles
