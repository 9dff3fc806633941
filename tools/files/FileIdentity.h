#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>

// What a path finally names, so that two paths can be told apart however they are spelt:
// where a file stands at the end of every symbolic link, the file itself (its device and
// inode: a hard link or a link to it is the same file); where none stands yet, the path the
// file would be created at, with every link on the way (a link to nothing, a linked folder)
// resolved. A link to a file that does not exist yet names the file it would create.
class FileIdentity
{
public:
    static FileIdentity of (const juce::File& path);

    bool operator== (const FileIdentity& other) const noexcept;
    bool operator!= (const FileIdentity& other) const noexcept { return ! operator== (other); }

    // Whether a file stands there now.
    bool exists() const noexcept { return present; }

    // The path it finally resolves to (where the file is, or would be created).
    const juce::File& resolved() const noexcept { return resolvedPath; }

private:
    bool present = false;
    dev_t device {};
    ino_t inode {};
    juce::File resolvedPath;
};
