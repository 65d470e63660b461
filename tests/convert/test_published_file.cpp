// Publication on a file system without renameat2's RENAME_NOREPLACE: a hard
// link and the hidden name's removal must give the same outcome, and never
// replace a file that appeared under the name. The file system is made to
// lack it by a seccomp filter in a child process.
#include "convert/mp4/published_file.h"

#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace corvex_test;
using ::testing::UnorderedElementsAreArray;

namespace {

// From here on the kernel's renameat2 fails with nErrno in this process
// (glibc gives ENOSYS, an old kernel's, as EINVAL).
bool FailRenameat2With(int nErrno)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(nErrno) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0
        && ::renameat2(AT_FDCWD, "/nonexistent-a", AT_FDCWD, "/nonexistent-b", RENAME_NOREPLACE) != 0
        && (errno == nErrno || errno == EINVAL);
}

// Exit status of the child: 0 published, 1 EEXIST, 2 anything else.
int PublishWithout(int nErrno, const fs::path& folder, OnExisting existing, const Bytes& other)
{
    if (!FailRenameat2With(nErrno))
        return 3;
    CPublishedFile file;
    if (file.Create(folder.string(), "cam1", existing) != 0)
        return 2;
    const char szBytes[] = "mp4";
    if (::write(file.Fd(), szBytes, 3) != 3)
        return 2;
    WriteFileBytes(folder / "cam1.mp4", other); // another program, meanwhile
    const int nError = file.Publish();
    return nError == 0 ? 0 : nError == EEXIST ? 1 : 2;
}

TEST(PublishedFileTest, LinkAndUnlinkWhereRenameat2LacksNoReplace)
{
    const Bytes other = {'o', 't', 'h', 'e', 'r'};
    const Bytes ours = {'m', 'p', '4'};
    const struct {
        OnExisting existing;
        const char* szWhat;
        int nExit;
        std::vector<std::string> files;
        const char* szOurs; // where our bytes are; nullptr: nowhere
    } cases[] = {
        {OnExisting::kFail, "fail", 1, {"cam1.mp4"}, nullptr},
        {OnExisting::kNumber, "number", 0, {"cam1.mp4", "cam1-1.mp4"}, "cam1-1.mp4"},
        {OnExisting::kReplace, "replace", 0, {"cam1.mp4"}, "cam1.mp4"},
    };
    for (int nErrno : {ENOSYS, EINVAL}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.szWhat) + (nErrno == ENOSYS ? ", ENOSYS" : ", EINVAL"));
            TempDir folder;
            EXPECT_EXIT(std::_Exit(PublishWithout(nErrno, folder.path(), c.existing, other)),
                        ::testing::ExitedWithCode(c.nExit), "");
            EXPECT_THAT(FilesIn(folder.path()), UnorderedElementsAreArray(c.files));
            if (c.szOurs != nullptr) {
                EXPECT_EQ(ReadFileBytes(folder.path() / c.szOurs), ours);
            }
            if (c.existing != OnExisting::kReplace) {
                EXPECT_EQ(ReadFileBytes(folder.path() / "cam1.mp4"), other);
            }
        }
    }
}

// Only names of this writer's form: an earlier version's hidden file of a
// replacing run had no lock, so a live one could not be told from a dead one.
TEST(PublishedFileTest, HiddenNamesOfOurForm)
{
    for (const char* szName : {".cam1.mp4.part-4242-0badf00d", ".a b.mp4.part-1-0000000f"})
        EXPECT_TRUE(IsHiddenPartName(szName)) << szName;
    for (const char* szName : {"cam1.mp4.part-4242-0badf00d", ".cam1.mov.part-4242-0badf00d", ".cam1.mp4.part-",
                               ".cam1.mp4.part-4242", ".cam1.mp4.part-12x-0badf00d", ".cam1.mp4.part-1-",
                               ".cam1.mp4.part-1-0BADF00D", ".cam1.mp4.part-1-0badf00d0", ".mp4.part-1-0badf00d"})
        EXPECT_FALSE(IsHiddenPartName(szName)) << szName;
}

} // namespace
