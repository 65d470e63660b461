#include "convert/mp4/published_file.h"

#include "convert/mp4/held_folder.h"

#include "convert/support/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Highest counter tried before ".mp4" when the stem's name is taken.
constexpr int kMaxNameCounter = 9999;
constexpr int kHiddenNameTries = 16;
constexpr std::size_t kMaxNameBytes = 255;
constexpr const char* kPartMark = ".part-";
constexpr std::size_t kRandomDigits = 8;

std::string NameWithCounter(const std::string& strStem, int nCounter)
{
    return strStem + (nCounter == 0 ? std::string() : "-" + std::to_string(nCounter)) + ".mp4";
}

bool AllOf(const std::string& strText, std::size_t nFrom, std::size_t nTo, const char* szChars)
{
    return nTo > nFrom && strText.find_first_not_of(szChars, nFrom) >= nTo;
}

// A lock that the file system cannot give is no sign of a live writer, nor
// of a dead one: such files are left alone, and writers write without.
bool LockUnsupported(int nErrno)
{
    return nErrno == ENOLCK || nErrno == EOPNOTSUPP || nErrno == ENOTSUP || nErrno == EINVAL;
}

std::string HiddenName(const std::string& strStem)
{
    static thread_local std::mt19937 random{std::random_device{}()};
    char szTail[40];
    std::snprintf(szTail, sizeof szTail, ".mp4%s%ld-%08x", kPartMark, static_cast<long>(::getpid()),
                  static_cast<unsigned>(random()));
    // A long stem is cut here only: the final name keeps it whole.
    const std::size_t nStem = std::min(strStem.size(), kMaxNameBytes - 1 - std::strlen(szTail));
    return "." + strStem.substr(0, nStem) + szTail;
}

// Removes the hidden file strName when its writer is gone: its lock can be
// taken, and the name still leads to the file locked.
void RemoveIfDead(int dirFd, const char* szName)
{
    const int fd = ::openat(dirFd, szName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat locked {};
    struct stat now {};
    if (::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::fstatat(dirFd, szName, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(locked, now)
        && ::unlinkat(dirFd, szName, 0) == 0)
        CorvexLog(LogLevel::kInfo, "removed %s, left behind by a conversion that did not end\n", szName);
    ::close(fd);
}

void RemoveDeadHiddenFiles(int dirFd)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* pDir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (pDir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    while (const dirent* pEntry = ::readdir(pDir)) {
        if (IsHiddenPartName(pEntry->d_name))
            RemoveIfDead(dirFd, pEntry->d_name);
    }
    ::closedir(pDir);
}

bool NameTaken(int dirFd, const std::string& strName)
{
    struct stat st {};
    return ::fstatat(dirFd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

} // namespace

bool IsHiddenPartName(const std::string& strName)
{
    const std::size_t nMark = strName.rfind(kPartMark);
    if (strName.size() < 2 || strName[0] != '.' || nMark == std::string::npos || nMark < 5
        || strName.compare(nMark - 4, 4, ".mp4") != 0)
        return false;
    const std::size_t nPid = nMark + std::strlen(kPartMark);
    const std::size_t nDash = strName.find('-', nPid);
    return nDash != std::string::npos && strName.size() - nDash - 1 == kRandomDigits
        && AllOf(strName, nPid, nDash, "0123456789") && AllOf(strName, nDash + 1, strName.size(), "0123456789abcdef");
}

CPublishedFile::~CPublishedFile()
{
    if (!m_bPublished && m_fd >= 0 && HiddenIsOurs())
        ::unlinkat(m_dirFd, m_strHidden.c_str(), 0);
    Close();
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

void CPublishedFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd); // the lock goes with it
    m_fd = -1;
}

int CPublishedFile::Create(const std::string& strFolder, const std::string& strStem, OnExisting existing)
{
    m_strStem = strStem;
    m_existing = existing;
    m_strPath = (std::filesystem::path(strFolder) / NameWithCounter(strStem, 0)).string();
    if (const int nError = OpenFolder(strFolder); nError != 0)
        return nError;
    if (m_bFolderReadable)
        RemoveDeadHiddenFiles(m_dirFd);
    if (existing == OnExisting::kNumber) {
        while (m_nCounter <= kMaxNameCounter && NameTaken(m_dirFd, NameWithCounter(strStem, m_nCounter)))
            ++m_nCounter;
        if (m_nCounter > kMaxNameCounter)
            return EEXIST;
        m_strPath = (std::filesystem::path(strFolder) / NameWithCounter(strStem, m_nCounter)).string();
    } else if (existing != OnExisting::kReplace && NameTaken(m_dirFd, NameWithCounter(strStem, 0))) {
        return EEXIST;
    }
    return CreateHidden(strStem);
}

int CPublishedFile::OpenFolder(const std::string& strFolder)
{
    m_strFolder = strFolder;
    m_dirFd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_bFolderReadable = m_dirFd >= 0;
    if (m_dirFd < 0 && errno == EACCES) // a folder that may be written but not listed
        m_dirFd = ::open(strFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return m_dirFd < 0 ? errno : 0;
}

// Creates the hidden file and locks it. A cleaner of another run may take
// the lock of a file just created, before its writer does, and remove it:
// then the writer takes another name.
int CPublishedFile::CreateHidden(const std::string& strStem)
{
    int nError = EEXIST;
    for (int nTry = 0; nTry < kHiddenNameTries && nError != 0; ++nTry) {
        m_strHidden = HiddenName(strStem);
        m_fd = ::openat(m_dirFd, m_strHidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            if (errno != EEXIST)
                return errno;
            continue;
        }
        nError = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0 || LockUnsupported(errno) ? 0 : EEXIST;
        if (nError == 0 && !HiddenIsOurs())
            nError = EEXIST;
        if (nError != 0) {
            Close();
            CorvexLog(LogLevel::kDebug, "%s was taken by another run's clean-up\n", m_strHidden.c_str());
        }
    }
    return nError;
}

// The hidden name still leads to the file this object writes.
bool CPublishedFile::HiddenIsOurs() const
{
    struct stat mine {};
    struct stat now {};
    return ::fstat(m_fd, &mine) == 0 && mine.st_nlink > 0
        && ::fstatat(m_dirFd, m_strHidden.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mine, now);
}

// The folder's path still leads to the folder opened at the start.
bool CPublishedFile::FolderStillThere()
{
    m_strFolderReason = FolderLostReason(m_dirFd, m_strFolder, "the MP4 file was");
    return m_strFolderReason.empty();
}

int CPublishedFile::Publish()
{
    struct stat written {};
    if (::fsync(m_fd) != 0 || ::fstat(m_fd, &written) != 0)
        return errno;
    if (!FolderStillThere())
        return ENOENT;
    if (const int nError = MoveToName(); nError != 0)
        return nError;
    int nError = m_bFolderReadable && ::fsync(m_dirFd) != 0 && errno != EINVAL ? errno : 0;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && nError == 0)
        nError = errno;
    if (nError != 0) { // the name may not last: the file is not left under it
        struct stat now {};
        const std::string strName = std::filesystem::path(m_strPath).filename().string();
        if (::fstatat(m_dirFd, strName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(written, now))
            ::unlinkat(m_dirFd, strName.c_str(), 0);
        return nError;
    }
    m_bPublished = true;
    m_nBytes = static_cast<std::uint64_t>(written.st_size);
    return 0;
}

int CPublishedFile::MoveToName()
{
    if (m_existing == OnExisting::kReplace)
        return ::renameat(m_dirFd, m_strHidden.c_str(), m_dirFd, NameWithCounter(m_strStem, 0).c_str()) == 0 ? 0 : errno;
    for (;;) {
        const int nError = MoveWithoutReplacing(NameWithCounter(m_strStem, m_nCounter));
        if (nError != EEXIST || m_existing != OnExisting::kNumber || m_nCounter == kMaxNameCounter) {
            if (nError == 0)
                m_strPath = (std::filesystem::path(m_strFolder) / NameWithCounter(m_strStem, m_nCounter)).string();
            return nError;
        }
        ++m_nCounter;
    }
}

// renameat2's RENAME_NOREPLACE, or where the file system lacks it a hard
// link and the hidden name's removal: neither replaces a file that another
// program has put under the name meanwhile.
int CPublishedFile::MoveWithoutReplacing(const std::string& strName)
{
    if (::renameat2(m_dirFd, m_strHidden.c_str(), m_dirFd, strName.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::linkat(m_dirFd, m_strHidden.c_str(), m_dirFd, strName.c_str(), 0) != 0)
        return errno;
    ::unlinkat(m_dirFd, m_strHidden.c_str(), 0);
    return 0;
}
