/*
 * Exercises the file helpers on real folders: atomic replacement, bounded reads, appends, removal
 * and the narrowing of modes to the owner. Each test builds its own folder, puts files, links or
 * modes in place, calls the helpers and then reads the disk back, so a refusal is checked for side
 * effects as well as for its result. Paths with a link or an unnormal spelling are refused, while
 * a missing file is often a normal answer and not an error.
 */
#include "windows/protected_files.h"

#include "platform_test_support.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace vesk::windows_platform {
namespace {

using testing::bytesOf;
using testing::contentOf;
using testing::exists;
using testing::modeOf;
using testing::PlatformFolder;
using testing::writeFile;

TEST(ProtectedFiles, AtomicWrites) {
    struct Case {
        const char* name;
        const char* existing;  // null: no target
        bool failIfExists;
        bool written;
        const char* after;     // the target's content afterwards
    };
    const Case cases[] = {
        {"creates", nullptr, true, true, "new"},
        {"replaces", "old", false, true, "new"},
        {"no-replace leaves the target", "old", true, false, "old"},
    };
    for (const Case& c : cases) {
        PlatformFolder folder;
        const std::string target = folder.path("record");
        if (c.existing != nullptr) {
            writeFile(target, c.existing);
        }
        EXPECT_EQ(writeFileAtomically(target, bytesOf("new"), c.failIfExists), c.written) << c.name;
        EXPECT_EQ(contentOf(target), c.after) << c.name;
        EXPECT_EQ(modeOf(target), 0600u) << c.name;
        // The temporary file sits next to the target under this name and must be gone after a
        // refused write too.
        EXPECT_FALSE(exists(target + ".new")) << c.name;
    }
}

TEST(ProtectedFiles, StaleTemporaryFileIsReusedAtOwnerOnlyMode) {
    PlatformFolder folder;
    const std::string target = folder.path("record");
    // Longer than the new content and with a looser mode. Without truncation the result would be
    // "newuch longer stale content", and without a mode change the target would end up at 0644.
    writeFile(target + ".new", "a much longer stale content", 0644);
    ASSERT_TRUE(writeFileAtomically(target, bytesOf("new"), false));
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_EQ(modeOf(target), 0600u);
}

TEST(ProtectedFiles, LinkAnywhereOnThePathIsRefused) {
    PlatformFolder folder;
    ASSERT_EQ(::mkdir(folder.path("real").c_str(), 0700), 0);
    writeFile(folder.path("real/file"), "secret");
    ASSERT_EQ(::symlink(folder.path("real").c_str(), folder.path("linked").c_str()), 0);
    ASSERT_EQ(::symlink(folder.path("real/file").c_str(), folder.path("real/file-link").c_str()), 0);
    // The link is a middle component here and the last one below. O_NOFOLLOW alone covers only the
    // last, so both forms are needed.
    const std::string throughFolder = folder.path("linked/file");
    const std::string finalLink = folder.path("real/file-link");

    for (const std::string& path : {throughFolder, finalLink}) {
        EXPECT_FALSE(readFileBounded(path, 100)) << path;
        EXPECT_FALSE(readFileChunk(path, 0, 1)) << path;
        EXPECT_FALSE(openSingleLinkFile(path)) << path;
        EXPECT_FALSE(regularFileSize(path)) << path;
        EXPECT_FALSE(protectExistingPath(path, true)) << path;
        // 6 is the size of "secret", so the expected size is right and only the link can cause the
        // refusal. The limit of 100 above leaves room in the same way.
        EXPECT_FALSE(openAppendableFile(path, 6, bytesOf("x"))) << path;
    }
    EXPECT_FALSE(writeFileAtomically(folder.path("linked/other"), bytesOf("x"), false));
    EXPECT_FALSE(ensureProtectedDirectory(folder.path("linked/sub")));
    EXPECT_FALSE(openVerifiedDirectory(folder.path("linked")).valid());
    EXPECT_FALSE(listFolder(folder.path("linked")));
    // A link inside a listed folder is reported by name and not followed. The names are sorted
    // because a directory has no fixed order.
    std::optional<std::vector<std::string>> names = listFolder(folder.path("real"));
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"file", "file-link"}));
    // No value means that the question could not be answered, which is kept apart from false for a
    // path that is not there.
    EXPECT_FALSE(pathExists(throughFolder).has_value());
    EXPECT_EQ(contentOf(folder.path("real/file")), "secret");
    EXPECT_FALSE(exists(folder.path("real/other")));
    EXPECT_FALSE(exists(folder.path("real/sub")));
}

TEST(ProtectedFiles, UnnormalPathsFailUntouched) {
    PlatformFolder folder;
    // The first three would all come down to "b" in the folder if they were normalized, and the
    // last is relative. removeFile fails on them although it accepts a missing file under a normal
    // path.
    for (const std::string& path : {folder.path("a/../b"), folder.path("./b"), folder.path("b/"), std::string("b")}) {
        EXPECT_FALSE(writeFileAtomically(path, bytesOf("x"), false)) << path;
        EXPECT_FALSE(ensureProtectedDirectory(path)) << path;
        EXPECT_FALSE(pathExists(path).has_value()) << path;
        EXPECT_FALSE(removeFile(path)) << path;
    }
    EXPECT_FALSE(exists(folder.path("b")));
}

TEST(ProtectedFiles, OwnerOnlyModes) {
    PlatformFolder folder;
    const std::string created = folder.path("created");
    ASSERT_TRUE(ensureProtectedDirectory(created));
    EXPECT_EQ(modeOf(created), 0700u);

    const std::string loose = folder.path("loose");
    // mkdir applies the umask, so the chmod after it makes sure that the folder really starts at
    // 0755.
    ASSERT_EQ(::mkdir(loose.c_str(), 0755), 0);
    ::chmod(loose.c_str(), 0755);
    EXPECT_TRUE(ensureProtectedDirectory(loose));
    EXPECT_EQ(modeOf(loose), 0700u);

    const std::string file = folder.path("file");
    writeFile(file, "x", 0644);
    EXPECT_TRUE(protectExistingPath(file, true));
    EXPECT_EQ(modeOf(file), 0600u);
    const std::string readOnly = folder.path("read-only");
    writeFile(readOnly, "x", 0444);
    EXPECT_TRUE(protectExistingPath(readOnly, true));
    // Protection takes away the rights of group and others but adds none for the owner: 0444
    // becomes 0400, not 0600.
    EXPECT_EQ(modeOf(readOnly), 0400u);

    EXPECT_FALSE(protectExistingPath(loose, true));   // a folder where a file was expected
    EXPECT_FALSE(protectExistingPath(file, false));   // and the other way round
    // With a second hard link the same file can be reached under a name outside the caller's
    // control, so the call that passed above must now fail.
    ASSERT_EQ(::link(file.c_str(), folder.path("second-link").c_str()), 0);
    EXPECT_FALSE(protectExistingPath(file, true));    // two hard links
    EXPECT_FALSE(ensureProtectedDirectory(folder.path("missing/child")));  // one level only
}

TEST(ProtectedFiles, ForeignOwnerIsRefusedUntouched) {
    // Only root can give files away with chown. Root could also change the mode of a foreign file,
    // so the refusals below must come from an owner check and not from the system.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    PlatformFolder folder;
    const std::string foreign = folder.path("foreign");
    ASSERT_EQ(::mkdir(foreign.c_str(), 0755), 0);
    ::chmod(foreign.c_str(), 0755);
    ASSERT_EQ(::chown(foreign.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string foreignFile = folder.path("foreign-file");
    writeFile(foreignFile, "x", 0644);
    ASSERT_EQ(::chown(foreignFile.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    EXPECT_FALSE(ensureProtectedDirectory(foreign));
    EXPECT_FALSE(applyOwnerOnlyDacl(foreign));
    EXPECT_FALSE(protectExistingPath(foreignFile, true));
    // The modes stay as they were, so ownership is checked before anything is changed.
    EXPECT_EQ(modeOf(foreign), 0755u);
    EXPECT_EQ(modeOf(foreignFile), 0644u);
}

TEST(ProtectedFiles, Reads) {
    PlatformFolder folder;
    const std::string file = folder.path("file");
    writeFile(file, "0123456789");
    struct Case {
        std::uint64_t offset, length;
        std::optional<std::string> chunk;
    };
    // Offset plus length may reach the size of 10 but not pass it: 8 + 3 = 11 fails outright
    // instead of giving the two bytes that are left. An empty read at 10 is fine, at 11 it is not.
    const Case cases[] = {
        {0, 10, "0123456789"}, {4, 3, "456"}, {10, 0, ""}, {5, 0, ""},
        {8, 3, std::nullopt},  // past the end
        {11, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto chunk = readFileChunk(file, c.offset, c.length);
        // Asserted, so the expected chunk is read below only when there is one.
        ASSERT_EQ(chunk.has_value(), c.chunk.has_value()) << c.offset << "+" << c.length;
        if (chunk) {
            EXPECT_EQ(std::string(chunk->begin(), chunk->end()), *c.chunk);
        }
    }
    // The limit is inclusive: a file of 10 bytes passes at 10 and fails at 9.
    EXPECT_TRUE(readFileBounded(file, 10));
    EXPECT_FALSE(readFileBounded(file, 9));
    ASSERT_EQ(::link(file.c_str(), folder.path("second-link").c_str()), 0);
    EXPECT_TRUE(readFileBounded(file, 10));  // links are not counted here
    EXPECT_FALSE(readFileChunk(file, 0, 1));
    EXPECT_FALSE(regularFileSize(file));
    // A missing file has size 0, whereas the hard-linked file above gives no size at all. Callers
    // can tell absent from refused.
    EXPECT_EQ(regularFileSize(folder.path("missing")), 0u);
    // A missing parent folder also gives a definite false, not an empty answer.
    EXPECT_EQ(pathExists(folder.path("missing/deeper")), false);
}

TEST(ProtectedFiles, Appends) {
    PlatformFolder folder;
    const std::string file = folder.path("download");
    // An expected size of 0 lets the call create the file. The returned handle is a temporary, so
    // it is released before the content is read back.
    EXPECT_TRUE(openAppendableFile(file, 0, bytesOf("abc")));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_FALSE(openAppendableFile(file, 2, bytesOf("def")));  // wrong expected size
    EXPECT_EQ(contentOf(file), "abc");
    // The expected size must equal the current one, here 3, so a download resumes only where it
    // stopped. After the refusal at 2 the file was unchanged.
    EXPECT_TRUE(openAppendableFile(file, 3, bytesOf("def")));
    EXPECT_EQ(contentOf(file), "abcdef");
    // A missing file does not match an expected size of 1, and the failed call must not leave an
    // empty file behind.
    EXPECT_FALSE(openAppendableFile(folder.path("absent"), 1, bytesOf("x")));
    EXPECT_FALSE(exists(folder.path("absent")));
}

TEST(ProtectedFiles, Removal) {
    PlatformFolder folder;
    const std::string target = folder.path("target");
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    writeFile(target + "/kept", "kept");
    const std::string tree = folder.path("tree");
    ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((tree + "/sub").c_str(), 0700), 0);
    writeFile(tree + "/sub/read-only", "x", 0400);
    // A removal that followed this link would empty the target folder, which lies outside the
    // tree.
    ASSERT_EQ(::symlink(target.c_str(), (tree + "/sub/folder-link").c_str()), 0);
    ::chmod((tree + "/sub").c_str(), 0500);  // a folder of ours we cannot write into

    // Deleting an entry needs write access to its folder, not to the file. For an ordinary user
    // the 0500 folder must therefore be opened up first, while the 0400 file is no obstacle.
    EXPECT_TRUE(removeTreeProtected(tree));
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(contentOf(target + "/kept"), "kept");  // the link went, not what it named

    const std::string link = folder.path("link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // The root of the removal may itself be a link; then only the link goes.
    EXPECT_TRUE(removeTreeProtected(link));
    EXPECT_FALSE(exists(link));
    EXPECT_TRUE(exists(target + "/kept"));

    // Both removals count a missing path as success, so they can be repeated after an interrupted
    // run.
    EXPECT_TRUE(removeTreeProtected(folder.path("missing")));
    EXPECT_TRUE(removeFile(folder.path("missing")));
    EXPECT_FALSE(removeFile(target));  // a folder is not a file
    EXPECT_TRUE(removeFile(target + "/kept"));
    EXPECT_FALSE(exists(target + "/kept"));
    EXPECT_TRUE(flushDirectory(target));
}

}  // namespace
}  // namespace vesk::windows_platform
