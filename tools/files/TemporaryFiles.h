#pragma once

#include <juce_core/juce_core.h>

// Temporary files that an interrupted run must not leave behind. Each file being written is
// registered while it exists; on SIGINT or SIGTERM the handler removes the registered files
// and ends the program as the signal would have (exit status 128 + the signal's number).
namespace TemporaryFiles
{
// Installs the handler for SIGINT and SIGTERM.
void removeOnSignals();

// Registers a file from construction to destruction. The path is copied into storage the
// handler can read without allocating; registering never waits.
class Registration
{
public:
    explicit Registration (const juce::File& file);
    ~Registration();

    Registration (const Registration&) = delete;
    Registration& operator= (const Registration&) = delete;

private:
    int slot = -1;
};

// How many files are registered now (for tests).
int numRegistered();
} // namespace TemporaryFiles
