#pragma once
#include <cstddef>
#include <memory>

// A file being written through its descriptor in large writes: the many
// short runs of video between audio packets reach it in few writes. The
// first failed write is remembered (errno in Error()); every later call
// reports it.
class CBufferedOutput {
public:
    enum class Ownership { kCloses, kLeavesOpen };
    // kCloses: the descriptor is closed with the object (or by Close()).
    explicit CBufferedOutput(int fd, Ownership ownership = Ownership::kCloses);
    ~CBufferedOutput();
    CBufferedOutput(const CBufferedOutput&) = delete;
    CBufferedOutput& operator=(const CBufferedOutput&) = delete;

    bool Write(const void* pData, std::size_t nBytes);
    // Writes over bytes already written (a header whose sizes are known at
    // the end); what is buffered is written first.
    bool WriteAt(std::size_t nOffset, const void* pData, std::size_t nBytes);
    // Writes what is buffered.
    bool Flush();
    // Writes what is buffered and waits until the file is on its device.
    bool Sync();
    // Writes what is buffered and closes the file.
    bool Close();
    int Error() const { return m_nError; }

private:
    bool WriteAll(const unsigned char* pData, std::size_t nBytes, long long nOffset);

    int m_fd;
    Ownership m_ownership;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_nUsed = 0;
    int m_nError = 0;
};
