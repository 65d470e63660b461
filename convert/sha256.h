#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

// SHA-256 of bytes given in pieces (OpenSSL's implementation, which uses the
// processor's SHA instructions where it has them).
class CSha256 {
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Update(const void* pData, std::size_t nBytes);
    // The digest as 64 lower-case hex digits, as sha256sum prints it. Ends
    // the hash: later updates start a new one.
    std::string FinishHex();
    std::uint64_t BytesHashed() const { return m_nBytes; }

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    std::uint64_t m_nBytes = 0;
};

// Gives the bytes of the open file from nFrom to its end to take(pData,
// nBytes), a block at a time (read with pread, so the file's position is
// left alone). 0, or the errno of a failed read, or ECANCELED when stopped.
int ReadFileFrom(int fd, std::uint64_t nFrom, const std::function<void(const unsigned char*, std::size_t)>& take,
                 const std::stop_token& stop = {});

// ReadFileFrom into a hash (CSha256 or CBackgroundSha256).
template <typename Hash>
int HashFileFrom(int fd, std::uint64_t nFrom, Hash& hash, const std::stop_token& stop = {})
{
    return ReadFileFrom(
        fd, nFrom, [&hash](const unsigned char* pData, std::size_t nBytes) { hash.Update(pData, nBytes); }, stop);
}
