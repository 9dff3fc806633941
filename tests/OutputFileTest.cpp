#include "tools/files/OutputFile.h"
#include "tools/files/TemporaryFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{
class OutputFileFixture : public ::testing::Test
{
protected:
    juce::File folder = juce::File::createTempFile ("moonwhisper-output-test");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    static struct stat statusOf (const juce::File& file, bool follow = true)
    {
        struct stat status {};
        (follow ? stat : lstat) (file.getFullPathName().toRawUTF8(), &status);
        return status;
    }

    // The names in the folder (links to nothing too), so a test sees that no temporary is left.
    juce::StringArray namesInFolder() const
    {
        juce::StringArray names;
        if (auto* dir = opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (auto* entry = readdir (dir))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    names.add (juce::String::fromUTF8 (entry->d_name));
            closedir (dir);
        }
        names.sort (false);
        return names;
    }

    // Everything a FIFO's reader gets until the writer closes it.
    static juce::MemoryBlock readAll (const juce::File& fifo)
    {
        juce::MemoryBlock bytes;
        const int in = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY);
        char buffer[4096];
        for (ssize_t n; in >= 0 && (n = ::read (in, buffer, sizeof buffer)) > 0;)
            bytes.append (buffer, (size_t) n);
        if (in >= 0)
            ::close (in);
        return bytes;
    }
};

const char payload[] = "MThd new contents";
constexpr size_t payloadSize = sizeof payload - 1;
} // namespace

// What stands at the path decides how it is written: a regular file is replaced and keeps its
// permissions, a link keeps pointing to the file it names, which is replaced (or created), and
// nothing is left but the outputs.
TEST_F (OutputFileFixture, ReplacesFilesAndFollowsLinksKeepingPermissions)
{
    struct Case
    {
        const char* what;
        std::function<juce::File()> make;   // the path to write
        const char* written;                // the file that must hold the new contents
        int mode;                           // its permissions afterwards, -1 to leave unchecked
        const char* link;                   // a path that must still be a symbolic link, or null
    };
    auto inFolder = [this] (const char* name) { return folder.getChildFile (name); };
    auto fileWithMode = [&] (const char* name, int mode)
    {
        auto f = inFolder (name);
        f.replaceWithText ("old contents");
        chmod (f.getFullPathName().toRawUTF8(), (mode_t) mode);
        return f;
    };
    auto link = [&] (const char* name, const char* to)
    {
        auto l = inFolder (name);
        EXPECT_EQ (symlink (to, l.getFullPathName().toRawUTF8()), 0);
        return l;
    };
    const Case cases[] = {
        { "a new file", [&] { return inFolder ("new.mid"); }, "new.mid", -1, nullptr },
        { "a private file keeps mode 600", [&] { return fileWithMode ("private.mid", 0600); }, "private.mid", 0600, nullptr },
        { "a shared file keeps mode 664", [&] { return fileWithMode ("shared.mid", 0664); }, "shared.mid", 0664, nullptr },
        { "a link to a file", [&] { fileWithMode ("target.mid", 0640); return link ("link.mid", "target.mid"); },
          "target.mid", 0640, "link.mid" },
        { "a link to a link to a file in a subfolder",
          [&] { inFolder ("sub").createDirectory(); fileWithMode ("sub/deep.mid", 0600);
                link ("first.mid", "sub/deep.mid"); return link ("second.mid", "first.mid"); },
          "sub/deep.mid", 0600, "second.mid" },
        { "a link to nothing yet", [&] { inFolder ("made").createDirectory(); return link ("dangling.mid", "made/later.mid"); },
          "made/later.mid", -1, "dangling.mid" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        c.make();
        const auto before = namesInFolder();
        const auto path = c.link != nullptr ? inFolder (c.link) : inFolder (c.written);

        EXPECT_EQ (OutputFile (path).check(), "");
        EXPECT_EQ (OutputFile::write (path, payload, payloadSize), "");

        const auto written = inFolder (c.written);
        EXPECT_EQ (written.loadFileAsString(), juce::String (payload));
        EXPECT_TRUE (S_ISREG (statusOf (written, false).st_mode));
        if (c.mode >= 0)
        {
            EXPECT_EQ (statusOf (written).st_mode & 07777, (mode_t) c.mode);
        }
        if (c.link != nullptr)
        {
            EXPECT_TRUE (S_ISLNK (statusOf (inFolder (c.link), false).st_mode)) << "the link is still a link";
        }
        auto after = namesInFolder();
        if (! before.contains (written.getFileName()) && written.getParentDirectory() == folder)
            after.removeString (written.getFileName());
        EXPECT_EQ (after, before) << "nothing else appears in the folder";
    }
}

// A FIFO and the character devices are written to, never renamed over: a reader of the FIFO
// gets the bytes, /dev/null stays a device, and /dev/full's error names it and the reason.
TEST_F (OutputFileFixture, WritesIntoDevicesAndFifosWithoutReplacingThem)
{
    const auto fifo = folder.getChildFile ("pipe");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    juce::MemoryBlock read;
    std::thread reader ([&] { read = readAll (fifo); });
    EXPECT_EQ (OutputFile::write (fifo, payload, payloadSize), "");
    reader.join();
    EXPECT_EQ (read.toString(), juce::String (payload));
    EXPECT_TRUE (S_ISFIFO (statusOf (fifo, false).st_mode));
    EXPECT_EQ (namesInFolder(), juce::StringArray ("pipe"));

    const juce::File null ("/dev/null");
    EXPECT_EQ (OutputFile (null).check(), "");
    EXPECT_EQ (OutputFile::write (null, payload, payloadSize), "");
    EXPECT_TRUE (S_ISCHR (statusOf (null, false).st_mode)) << "/dev/null is still a device";

    const juce::File full ("/dev/full");
    if (S_ISCHR (statusOf (full, false).st_mode))
    {
        EXPECT_EQ (OutputFile (full).check(), "");
        EXPECT_EQ (OutputFile::write (full, payload, payloadSize), "cannot write '/dev/full': no space left on device");
        EXPECT_TRUE (S_ISCHR (statusOf (full, false).st_mode));
    }

    // The same through a writer that seeks back to complete its header: the FIFO's reader gets a
    // whole FLAC file.
    juce::MemoryBlock flacBytes;
    std::thread flacReader ([&] { flacBytes = readAll (fifo); });
    {
        OutputFile out (fifo);
        juce::String error;
        auto stream = out.openForWriter (error);
        ASSERT_NE (stream, nullptr) << error;
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 5));
        ASSERT_NE (writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> tone (2, 4410);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin (0.06f * (float) i)), tone.setSample (1, i, 0.0f);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
        writer.reset();
        EXPECT_EQ (out.finish(), "");
    }
    flacReader.join();
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> decoded (
        flac.createReaderFor (new juce::MemoryInputStream (flacBytes, false), true));
    ASSERT_NE (decoded, nullptr);
    EXPECT_EQ (decoded->lengthInSamples, 4410) << "the header was completed";
    EXPECT_EQ (decoded->bitsPerSample, 24u);
}

// What cannot be written is refused before anything is written, with the file and the reason.
TEST_F (OutputFileFixture, RefusesFoldersMissingFoldersAndSockets)
{
    const auto socketPath = folder.getChildFile ("socket");
    const int s = socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketPath.getFullPathName().toRawUTF8(), sizeof address.sun_path - 1);
    ASSERT_EQ (bind (s, (sockaddr*) &address, sizeof address), 0);

    struct Case
    {
        juce::File target;
        const char* reason;
    };
    const Case cases[] = {
        { folder, "it is a directory" },
        { folder.getChildFile ("nowhere/a.mid"), "no such folder" },
        { socketPath, "it is a socket" },
    };
    for (const auto& c : cases)
    {
        const auto expected = "cannot write '" + c.target.getFullPathName() + "': " + c.reason;
        EXPECT_EQ (OutputFile (c.target).check(), expected);
        EXPECT_EQ (OutputFile::write (c.target, payload, payloadSize), expected);
    }
    close (s);
    EXPECT_EQ (namesInFolder(), juce::StringArray ("socket"));
}

// An output abandoned before it is finished leaves the old file as it was and no temporary;
// while it is being written its temporary is registered for removal on Ctrl-C.
TEST_F (OutputFileFixture, AnAbandonedOutputLeavesTheOldFile)
{
    const auto file = folder.getChildFile ("keep.mid");
    file.replaceWithText ("old contents");
    const int registered = TemporaryFiles::numRegistered();
    {
        OutputFile out (file);
        juce::String error;
        auto* stream = out.open (error);
        ASSERT_NE (stream, nullptr) << error;
        stream->write (payload, payloadSize);
        stream->flush();
        EXPECT_EQ (TemporaryFiles::numRegistered(), registered + 1);
        EXPECT_EQ (namesInFolder().size(), 2) << "the temporary beside the file";
    }
    EXPECT_EQ (TemporaryFiles::numRegistered(), registered);
    EXPECT_EQ (file.loadFileAsString(), "old contents");
    EXPECT_EQ (namesInFolder(), juce::StringArray ("keep.mid"));
}
