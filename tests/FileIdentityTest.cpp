// What a path finally names: links and hard links are the file they lead to, a link to
// nothing is the file it would create, however the path is spelt.
#include "tools/files/FileIdentity.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST (FileIdentity, PathsThatNameOneFileAreOne)
{
    const auto dir = juce::File::createTempFile ("identity");
    ASSERT_TRUE (dir.createDirectory());
    const auto at = [&dir] (const char* name) { return dir.getChildFile (name); };
    const auto link = [&] (const char* target, const char* name) { ASSERT_EQ (symlink (target, at (name).getFullPathName().toRawUTF8()), 0); };

    ASSERT_TRUE (at ("take.wav").replaceWithText ("audio"));
    ASSERT_TRUE (at ("other.wav").replaceWithText ("audio"));
    ASSERT_TRUE (at ("sub").createDirectory());
    link ("take.wav", "t.mid");                        // a link to the input
    link ("t.mid", "tt.mid");                          // a link to that link
    ASSERT_EQ (::link (at ("take.wav").getFullPathName().toRawUTF8(), at ("hard.wav").getFullPathName().toRawUTF8()), 0);
    link ("sub", "linked-folder");                     // a folder reached through a link
    link ("x", "in.wav");                              // a link to a file not there yet
    link ("nowhere/t.mid", "dangling.mid");            // ... in a folder not there either
    link ("dangling.mid", "chain.mid");
    link ("loop-b", "loop-a");                         // a loop of links
    link ("loop-a", "loop-b");

    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        { "take.wav", "take.wav", true },
        { "take.wav", "t.mid", true },
        { "take.wav", "tt.mid", true },
        { "take.wav", "hard.wav", true },
        { "take.wav", "other.wav", false },            // the same bytes, another file
        { "sub/new.mid", "linked-folder/new.mid", true },
        { "sub/../take.wav", "take.wav", true },
        { "in.wav", "x", true },
        { "dangling.mid", "nowhere/t.mid", true },
        { "chain.mid", "nowhere/t.mid", true },
        { "chain.mid", "nowhere/u.mid", false },
        { "new-a.mid", "new-b.mid", false },
        { "loop-a", "take.wav", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FileIdentity::of (at (c.a)) == FileIdentity::of (at (c.b)), c.same) << c.a << " and " << c.b;

    EXPECT_TRUE (FileIdentity::of (at ("t.mid")).exists());
    EXPECT_FALSE (FileIdentity::of (at ("dangling.mid")).exists());
    EXPECT_EQ (FileIdentity::of (at ("chain.mid")).resolved().getFileName(), "t.mid");
    EXPECT_TRUE (dir.deleteRecursively (false));
}
