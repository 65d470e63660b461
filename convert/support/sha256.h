#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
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

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

