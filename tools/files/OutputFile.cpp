/*
 * Collects output in a temporary file and delivers it in finish(). plan() inspects the target and
 * picks the way: a regular or new file gets a temporary in its folder that is renamed over it,
 * while a device, FIFO or standard output gets an unnamed spool whose bytes are copied out. open()
 * carries out the plan and hands out a buffered Stream on the temporary's descriptor, which keeps
 * the first write error for finish() to report. abandon(), also run by the destructor, drops what
 * was not delivered.
 */
#include "tools/files/OutputFile.h"

#include "tools/files/FileIdentity.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Lowers the first letter so the text reads on after a colon: "No space left on device" becomes
// "no space left on device".
juce::String reasonFor (int error)
{
    char text[256] = {};
    // The GNU strerror_r returns the text (perhaps not in `text`); it is safe in threads.
    const juce::String reason (strerror_r (error, text, sizeof text));
    return reason.substring (0, 1).toLowerCase() + reason.substring (1);
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped: of 10 bytes
// with 4 taken, the next call offers 6. EINTR is retried; `error` is set only on failure.
bool writeAll (int descriptor, const char* bytes, size_t size, int& error)
{
    while (size > 0)
    {
        const auto written = ::write (descriptor, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        bytes += written;
        size -= (size_t) written;
    }
    return true;
}
} // namespace

// Writes to a file descriptor through a buffer and remembers the first error.
class OutputFile::Stream : public juce::OutputStream
{
public:
    // The descriptor is borrowed and not closed here. Bytes still buffered at destruction are
    // lost, so flush() must come first.
    explicit Stream (int descriptorToUse) : descriptor (descriptorToUse) { buffer.reserve (bufferSize); }

    bool write (const void* data, size_t size) override
    {
        if (error != 0)
            return false;
        const auto* bytes = static_cast<const char*> (data);
        // Drains before the buffer would outgrow 65536 bytes: with 60000 held and 10000 arriving,
        // the 60000 go out and the 10000 are then buffered.
        if (buffer.size() + size > bufferSize && ! drain())
            return false;
        // A block this large skips the buffer. Order holds because any earlier bytes made the sum
        // exceed the limit and were drained just above.
        if (size >= bufferSize)
        {
            if (! writeAll (descriptor, bytes, size, error))
                return false;
        }
        else
            buffer.insert (buffer.end(), bytes, bytes + size);
        // Counts buffered bytes too, so getPosition() is right without a flush.
        position += (juce::int64) size;
        return true;
    }

    // Cannot return a failure; it shows in errorNumber().
    void flush() override { drain(); }

    bool setPosition (juce::int64 newPosition) override
    {
        // Buffered bytes belong at the old position, so they must go out before the seek.
        if (! drain() || lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    int errorNumber() const { return error; }

private:
    static constexpr size_t bufferSize = 1 << 16;

    bool drain()
    {
        if (error != 0)
            return false;
        const bool ok = writeAll (descriptor, buffer.data(), buffer.size(), error);
        // Cleared even after a failure: part of the block may be on disk, and the kept error stops
        // later writes anyway.
        buffer.clear();
        return ok;
    }

    int descriptor;
    std::vector<char> buffer;
    juce::int64 position = 0;
    int error = 0;
};

// Hands the stream to an owner that deletes it, leaving the real one to OutputFile.
class OutputFile::Forwarder : public juce::OutputStream
{
public:
    explicit Forwarder (juce::OutputStream& streamToUse) : stream (streamToUse) {}
    bool write (const void* data, size_t size) override { return stream.write (data, size); }
    void flush() override { stream.flush(); }
    bool setPosition (juce::int64 position) override { return stream.setPosition (position); }
    juce::int64 getPosition() override { return stream.getPosition(); }

private:
    juce::OutputStream& stream;
};

OutputFile::OutputFile (const juce::File& targetToUse, Destination destinationToUse)
    : target (targetToUse), destination (destinationToUse)
{
}

OutputFile::~OutputFile()
{
    abandon();
}

juce::String OutputFile::name() const
{
    return destination == Destination::standardOutput ? juce::String ("standard output") : target.getFullPathName();
}

juce::String OutputFile::failed (const juce::String& reason) const
{
    if (destination == Destination::standardOutput)
        return "cannot write to standard output: " + reason;
    return "cannot write '" + target.getFullPathName() + "': " + reason;
}

juce::String OutputFile::failedWithErrno (int error) const
{
    return failed (reasonFor (error));
}

// Changes nothing on disk, so check() can ask early. open() runs it again, as the target may have
// changed since.
OutputFile::Plan OutputFile::plan() const
{
    Plan p;
    if (destination == Destination::standardOutput)
    {
        struct stat status {};
        if (fstat (STDOUT_FILENO, &status) != 0)
            p.error = failed ("it is closed");
        else if (isatty (STDOUT_FILENO) != 0)
            p.error = failed ("it is a terminal (send it to a file or a pipe)");
        else
            p.way = Way::direct;
        return p;
    }

    const auto path = target.getFullPathName();
    struct stat status {};
    p.file = target;
    // lstat looks at a link itself, so ENOENT means no entry at the path. A missing folder gives
    // ENOENT too and is caught by the folder test at the end.
    if (lstat (path.toRawUTF8(), &status) != 0)
    {
        if (errno != ENOENT)
        {
            p.error = failedWithErrno (errno);
            return p;
        }
        p.way = Way::replace;   // a new file
    }
    else if (S_ISLNK (status.st_mode) && stat (path.toRawUTF8(), &status) != 0)
    {
        // stat has followed the link here. Had it succeeded, `status` would describe the file the
        // link leads to, and the branches below would judge that file.
        if (errno != ENOENT)
        {
            p.error = failedWithErrno (errno);
            return p;
        }
        // A link to a file that is not there yet: the file it names is created.
        p.file = FileIdentity::of (target).resolved();
        p.way = Way::replace;
    }
    else if (S_ISDIR (status.st_mode))
    {
        p.error = failed ("it is a directory");
        return p;
    }
    else if (S_ISCHR (status.st_mode) || S_ISFIFO (status.st_mode))
    {
        // Only asks for permission: opening a FIFO to write would wait for a reader, so that is
        // left to finish().
        if (access (path.toRawUTF8(), W_OK) != 0)
            p.error = failedWithErrno (errno);
        else
            p.way = Way::direct;
        return p;
    }
    else if (S_ISREG (status.st_mode))
    {
        // The file itself is replaced, wherever a link at the path leads.
        char* real = realpath (path.toRawUTF8(), nullptr);
        if (real == nullptr)
        {
            p.error = failedWithErrno (errno);
            return p;
        }
        p.file = juce::File (juce::String::fromUTF8 (real));
        std::free (real);
        // A rename needs rights on the folder, not on the file, so without this test a read-only
        // file would be replaced.
        if (access (p.file.getFullPathName().toRawUTF8(), W_OK) != 0)
        {
            p.error = failed ("permission denied");
            return p;
        }
        p.way = Way::replace;
        p.existed = true;
        // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644
        // becomes 0644.
        p.mode = (unsigned) (status.st_mode & 07777);
        p.owner = (unsigned) status.st_uid;
        p.group = (unsigned) status.st_gid;
    }
    else
    {
        p.error = failed (S_ISBLK (status.st_mode) ? "it is a block device" : S_ISSOCK (status.st_mode) ? "it is a socket"
                                                                                                  : "it is not a file");
        return p;
    }

    // Replacing needs the folder: the temporary is written there.
    const auto folder = p.file.getParentDirectory();
    if (! folder.isDirectory())
    {
        // The way was set to replace above and open() tests the way, not the error, so it must be
        // reset.
        p.way = Way::refuse;
        // Through a link it is the folder the link leads into that is missing, not the link's.
        p.error = p.file == target ? failed ("no such folder")
                                   : failed ("it links to '" + p.file.getFullPathName() + "', and there is no folder '"
                                             + folder.getFullPathName() + "'");
    }
    else if (access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
    {
        // Creating and renaming entries takes both write and search permission on the folder.
        p.way = Way::refuse;
        p.error = failed ("permission denied");
    }
    return p;
}

juce::String OutputFile::check() const
{
    return plan().error;
}

juce::OutputStream* OutputFile::open (juce::String& error)
{
    // Later calls share the one stream and do not plan again.
    if (stream != nullptr)
        return stream.get();
    chosen = plan();
    if (chosen.way == Way::refuse)
    {
        error = chosen.error;
        return nullptr;
    }

    if (chosen.way == Way::replace)
    {
        const auto& file = chosen.file;
        juce::Random random;   // one per output: conversions run in several threads at once
        for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
        {
            // A sibling, because rename works only within one file system. "take.wav" may give
            // "take_temp1a2b.wav"; the mask keeps the random number non-negative and within 12 hex
            // digits.
            temporary = file.getSiblingFile (file.getFileNameWithoutExtension() + "_temp"
                                             + juce::String::toHexString (random.nextInt64() & 0x7fffffffffffLL)
                                             + file.getFileExtension());
            // Registered before it exists and until it is gone.
            registration = std::make_unique<TemporaryFiles::Registration> (temporary);
            // O_EXCL fails on a name already taken, so no existing file is overwritten. Mode 0600
            // keeps an existing file's new content private until its permissions are copied; 0666
            // is narrowed by the umask.
            descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                 chosen.existed ? 0600 : 0666);
            if (descriptor < 0)
            {
                // Saved first, since dropping the registration may change errno. Only a taken name
                // leads to another attempt.
                const int cause = errno;
                registration.reset();
                if (cause != EEXIST)
                {
                    error = failedWithErrno (cause);
                    return nullptr;
                }
            }
        }
        if (descriptor < 0)
        {
            error = failed ("no free name for a temporary file next to it");
            return nullptr;
        }
        if (chosen.existed)
        {
            // The replacement keeps the file's owner (where allowed) and its permissions.
            [[maybe_unused]] const int owned = fchown (descriptor, (uid_t) chosen.owner, (gid_t) chosen.group);
            // Comes after fchown, which may clear the setuid and setgid bits.
            fchmod (descriptor, (mode_t) chosen.mode);
        }
    }
    else
    {
        // The spool can seek even when the target is a pipe, so a writer may go back and fill in
        // its header before anything is sent.
        spool = std::tmpfile();
        if (spool == nullptr)
        {
            error = failed ("no room for a temporary file: " + reasonFor (errno));
            return nullptr;
        }
        descriptor = fileno (spool);
    }
    stream = std::make_unique<Stream> (descriptor);
    return stream.get();
}

// The returned object refers to this output's stream. Delete its owner before finish(), as audio
// writers may complete their header on destruction, and before this output goes.
std::unique_ptr<juce::OutputStream> OutputFile::openForWriter (juce::String& error)
{
    auto* opened = open (error);
    if (opened == nullptr)
        return nullptr;
    return std::make_unique<Forwarder> (*opened);
}

juce::String OutputFile::writeError() const
{
    // Knows only errors met so far; buffered bytes have not been tried, which is why finish()
    // flushes before asking.
    if (stream == nullptr || stream->errorNumber() == 0)
        return {};
    return failedWithErrno (stream->errorNumber());
}

// Delivers the output and returns an empty string on success; a repeat after success does nothing.
// If nothing was opened it opens first, so an output without any writes becomes an empty file.
juce::String OutputFile::finish()
{
    if (finished)
        return {};
    juce::String error;
    if (stream == nullptr && open (error) == nullptr)
        return error;
    stream->flush();
    if (auto message = writeError(); message.isNotEmpty())
    {
        abandon();
        return message;
    }

    if (chosen.way == Way::replace)
    {
        // On disk before it takes the file's place, so a crash leaves the old file or the new.
        const bool synced = fsync (descriptor) == 0 || errno == EINVAL || errno == EROFS;
        // close may overwrite errno, so each cause is kept apart. EINVAL and EROFS count as
        // synced, since fsync gives them where syncing is not supported.
        const int syncError = errno;
        const bool closed = ::close (descriptor) == 0;
        const int closeError = errno;
        // The number may be reused by another thread once closed, so abandon() must not close it
        // again.
        descriptor = -1;
        if (! synced || ! closed)
        {
            abandon();
            return failedWithErrno (synced ? closeError : syncError);
        }
        if (std::rename (temporary.getFullPathName().toRawUTF8(), chosen.file.getFullPathName().toRawUTF8()) != 0)
        {
            const int cause = errno;
            abandon();
            return failedWithErrno (cause);
        }
        // The temporary name is gone after the rename; without a registration, abandon() has
        // nothing to unlink.
        registration.reset();
        finished = true;
        return {};
    }

    // A device, a FIFO or standard output: written straight, never renamed over.
    int out = STDOUT_FILENO;
    if (destination == Destination::file)
    {
        // Without O_CREAT, a device or FIFO that has vanished is an error and no regular file
        // appears in its place. A FIFO waits here for its reader.
        out = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
        if (out < 0)
        {
            const int cause = errno;
            abandon();
            return failedWithErrno (cause);
        }
    }
    int cause = 0;
    std::vector<char> buffer (1 << 16);
    // Writing left the offset elsewhere, so the copy must rewind first.
    bool ok = lseek (descriptor, 0, SEEK_SET) == 0;
    if (! ok)
        cause = errno;
    while (ok)
    {
        const auto got = ::read (descriptor, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            cause = errno;
            ok = false;
        }
        // Zero is the end of the spool and leaves `ok` true; a read error has already cleared it.
        if (got <= 0)
            break;
        ok = writeAll (out, buffer.data(), (size_t) got, cause);
    }
    // Standard output stays open for the rest of the program. A failed close is reported only if
    // the copy went well, so the first cause is kept.
    if (out != STDOUT_FILENO && ::close (out) != 0 && ok)
    {
        cause = errno;
        ok = false;
    }
    abandon();
    if (! ok)
        return failedWithErrno (cause);
    finished = true;
    return {};
}

juce::String OutputFile::write (const void* data, size_t size)
{
    juce::String error;
    auto* out = open (error);
    if (out == nullptr)
        return error;
    // The result can be ignored: the stream remembers its error and finish() returns it.
    out->write (data, size);
    return finish();
}

juce::String OutputFile::write (const juce::File& target, const void* data, size_t size)
{
    return OutputFile (target).write (data, size);
}

juce::String OutputFile::createFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return {};
    if (folder.exists())
        return "cannot create the folder '" + folder.getFullPathName() + "': a file of that name is there";
    // JUCE creates missing parent folders as well.
    const auto result = folder.createDirectory();
    if (result.failed())
        return "cannot create the folder '" + folder.getFullPathName() + "': " + result.getErrorMessage().toLowerCase();
    return {};
}

// Can be called in any state and repeatedly, as each resource is marked gone once released. The
// stream goes first because it uses the descriptor.
void OutputFile::abandon()
{
    stream.reset();
    if (spool != nullptr)
    {
        std::fclose (spool);   // an unnamed file: closing removes it
        spool = nullptr;
        // The descriptor belonged to the spool and fclose closed it, so the close below must be
        // skipped.
        descriptor = -1;
    }
    if (descriptor >= 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }
    if (registration != nullptr)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        // Dropped only after the unlink, so the temporary stays registered while it exists.
        registration.reset();
    }
}

bool OutputFile::isCharacterDevice (const juce::File& target)
{
    // stat follows links, so a link to /dev/null counts; a path that leads nowhere gives false.
    struct stat status {};
    return stat (target.getFullPathName().toRawUTF8(), &status) == 0 && S_ISCHR (status.st_mode);
}
