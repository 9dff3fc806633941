#pragma once

#include "tools/files/TemporaryFiles.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <memory>

// One file the converter writes, put in place whole or not at all, without harming what stands
// at its path:
// - a regular file, or a path where nothing stands yet, is written to a temporary file next to
//   it and renamed over it once complete; a file that existed keeps its permissions (and, where
//   allowed, its owner and group);
// - a symbolic link is followed: the file it points to is replaced and the link stays a link (a
//   link to nothing yet creates the file it names);
// - a character device or a FIFO (/dev/null, a named pipe, /dev/stdout on a pipe) is never
//   renamed over: what is written is held in an unnamed temporary file, so that writers can go
//   back to fill in headers, and copied into it at the end;
// - standard output is written the same way, and refused when it is a terminal;
// - a folder, a block device or a socket is refused.
// A temporary file is removed when the output is abandoned, and by TemporaryFiles when the run
// is interrupted.
class OutputFile
{
public:
    enum class Destination
    {
        file,           // the path given
        standardOutput  // file descriptor 1; the path is not used
    };

    explicit OutputFile (const juce::File& target, Destination destination = Destination::file);
    ~OutputFile();   // an output not finished leaves nothing behind

    OutputFile (const OutputFile&) = delete;
    OutputFile& operator= (const OutputFile&) = delete;

    // The name used in messages: the path as given, or "standard output".
    juce::String name() const;

    // The error line writing would end in, found before any work starts (a missing or read-only
    // folder, a folder at the path, a terminal as standard output), or an empty string.
    juce::String check() const;

    // Starts writing. Returns the stream to write into, owned by this object, or nullptr with
    // the error line in `error`. A failed write is remembered and reported by finish().
    juce::OutputStream* open (juce::String& error);

    // The same stream for a writer that takes ownership of the stream it is given (a JUCE
    // AudioFormatWriter): deleting it leaves the output open for finish().
    std::unique_ptr<juce::OutputStream> openForWriter (juce::String& error);

    // Puts everything written in place. Returns an empty string or the error line, naming the
    // file and the reason; after an error nothing was put in place.
    juce::String finish();

    // The error line of the first failed write so far, or an empty string.
    juce::String writeError() const;

    // Writes `size` bytes as a whole output: open, write, finish.
    juce::String write (const void* data, size_t size);
    static juce::String write (const juce::File& target, const void* data, size_t size);

    // Whether the path leads to a character device (/dev/null): it takes what any number of
    // outputs write, so two outputs may name it.
    static bool isCharacterDevice (const juce::File& target);

    // Creates a folder (and the folders above it) that outputs are to go into, unless it is
    // there. Returns an empty string or the error line.
    static juce::String createFolder (const juce::File& folder);

private:
    enum class Way
    {
        replace,  // write a temporary next to `file` and rename it over `file`
        direct,   // hold it in an unnamed temporary, then copy it into the path
        refuse
    };

    struct Plan
    {
        Way way = Way::refuse;
        juce::File file;          // the file replaced or created (the symbolic link followed)
        bool existed = false;
        unsigned mode = 0;        // permissions, owner and group of the file replaced
        unsigned owner = 0, group = 0;
        juce::String error;       // when refused
    };

    Plan plan() const;
    juce::String failed (const juce::String& reason) const;
    juce::String failedWithErrno (int error) const;
    void abandon();

    class Stream;
    class Forwarder;

    juce::File target;
    Destination destination;
    Plan chosen;
    int descriptor = -1;                 // the temporary's, or the spool's
    std::FILE* spool = nullptr;          // the unnamed temporary of a direct output
    juce::File temporary;
    std::unique_ptr<TemporaryFiles::Registration> registration;
    std::unique_ptr<Stream> stream;
    bool finished = false;
};
