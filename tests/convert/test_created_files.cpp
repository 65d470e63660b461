// The files that one piece of work creates: only new names, and removed at
// the end unless kept, but only while the name still leads to the file that
// was created.
#include "convert/mp4/created_files.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <unistd.h>

using namespace corvex_test;
namespace fs = std::filesystem;

namespace {

// CreateNew, closing the descriptor; the errno of a failure, else 0.
int Create(CCreatedFiles& files, const fs::path& path)
{
    errno = 0;
    const int fd = files.CreateNew(path.string());
    if (fd < 0)
        return errno == 0 ? -1 : errno;
    ::close(fd);
    return 0;
}

TEST(CreatedFiles, NewFilesAreRemovedAtTheEndUnlessKept)
{
    const TempDir dir;
    {
        CCreatedFiles files;
        ASSERT_EQ(Create(files, dir / "a.mp4"), 0);
        ASSERT_EQ(Create(files, dir / "b.tmp"), 0);
        EXPECT_TRUE(fs::is_regular_file(dir / "a.mp4"));
        EXPECT_EQ(fs::file_size(dir / "a.mp4"), 0u);
    }
    EXPECT_TRUE(FilesIn(dir.path()).empty());
    {
        CCreatedFiles files;
        ASSERT_EQ(Create(files, dir / "kept.mp4"), 0);
        files.Keep();
    }
    EXPECT_TRUE(fs::exists(dir / "kept.mp4"));
}

// What exists under the name already, a file or a link leading nowhere, is
// neither opened nor removed.
TEST(CreatedFiles, CreateNewRefusesWhatExists)
{
    const TempDir dir;
    WriteFileText(dir / "earlier.mp4", "earlier");
    fs::create_symlink(dir / "nowhere", dir / "link.mp4");
    {
        CCreatedFiles files;
        EXPECT_EQ(Create(files, dir / "earlier.mp4"), EEXIST);
        EXPECT_EQ(Create(files, dir / "link.mp4"), EEXIST);
        EXPECT_EQ(Create(files, dir / "missing" / "a.mp4"), ENOENT);
        ASSERT_EQ(Create(files, dir / "new.mp4"), 0);
        EXPECT_EQ(Create(files, dir / "new.mp4"), EEXIST) << "not twice either";
    }
    EXPECT_EQ(ReadFileText(dir / "earlier.mp4"), "earlier");
    EXPECT_TRUE(fs::is_symlink(dir / "link.mp4"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_FALSE(fs::exists(dir / "new.mp4"));
}

// Another program moved the created file away and put its own under the
// name: the other file stays, and so does the moved one.
TEST(CreatedFiles, AFileThatReplacedTheCreatedOneStays)
{
    const TempDir dir;
    {
        CCreatedFiles files;
        ASSERT_EQ(Create(files, dir / "a.mp4"), 0);
        ASSERT_EQ(Create(files, dir / "b.mp4"), 0);
        fs::rename(dir / "a.mp4", dir / "moved.mp4");
        WriteFileText(dir / "a.mp4", "someone else's");
        fs::remove(dir / "b.mp4");
    }
    EXPECT_EQ(ReadFileText(dir / "a.mp4"), "someone else's");
    EXPECT_TRUE(fs::exists(dir / "moved.mp4"));
    EXPECT_FALSE(fs::exists(dir / "b.mp4"));
}

} // namespace
