#include "tools/files/FileIdentity.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The path with every link in its folders resolved, as far as they exist: the deepest
// existing folder through realpath, the rest as written.
juce::File resolveFolders (const juce::File& path)
{
    juce::StringArray rest;
    auto folder = path;
    for (int depth = 0; depth < 4096; ++depth)
    {
        if (char* real = realpath (folder.getFullPathName().toRawUTF8(), nullptr))
        {
            auto result = juce::File (juce::String::fromUTF8 (real));
            std::free (real);
            for (int i = rest.size(); --i >= 0;)
                result = result.getChildFile (rest[i]);
            return result;
        }
        const auto parent = folder.getParentDirectory();
        if (parent == folder)
            break;
        rest.add (folder.getFileName());
        folder = parent;
    }
    return path;
}
} // namespace

FileIdentity FileIdentity::of (const juce::File& path)
{
    FileIdentity identity;
    auto named = path;
    // Follow links one at a time, so a chain that ends in nothing still says where.
    for (int hop = 0; hop < 40; ++hop)
    {
        struct stat status {};
        const auto text = named.getFullPathName();
        if (stat (text.toRawUTF8(), &status) == 0)
        {
            identity.present = true;
            identity.device = status.st_dev;
            identity.inode = status.st_ino;
            if (char* real = realpath (text.toRawUTF8(), nullptr))
            {
                identity.resolvedPath = juce::File (juce::String::fromUTF8 (real));
                std::free (real);
            }
            else
                identity.resolvedPath = named;
            return identity;
        }
        // Nothing stands at the end: a link names the next step, anything else is where the
        // file would be created.
        const auto folder = resolveFolders (named.getParentDirectory());
        const auto here = folder.getChildFile (named.getFileName());
        char target[PATH_MAX];
        const auto length = readlink (here.getFullPathName().toRawUTF8(), target, sizeof target - 1);
        if (length < 0)
        {
            identity.resolvedPath = here;
            return identity;
        }
        const auto link = juce::String::fromUTF8 (target, (int) length);
        named = link.startsWithChar ('/') ? juce::File (link) : folder.getChildFile (link);
    }
    identity.resolvedPath = named;   // a loop of links: the path as far as it was followed
    return identity;
}

bool FileIdentity::operator== (const FileIdentity& other) const noexcept
{
    if (present != other.present)
        return false;
    if (present)
        return device == other.device && inode == other.inode;
    return resolvedPath == other.resolvedPath;
}
