/*
 * Hashes bytes piece by piece through one OpenSSL digest context, and reads an open file in blocks
 * that it hands to a callback, such as one feeding a hash. The context is started on construction
 * and again by FinishHex, so one object can hash several inputs in turn.
 */
#include "convert/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <new>
#include <vector>

#include <unistd.h>

struct CSha256::Context {
    EVP_MD_CTX* pContext = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(pContext); }
};

CSha256::CSha256() : m_context(std::make_unique<Context>())
{
    // If this throws, the destructor does not run, but the finished m_context member still frees
    // the EVP context.
    if (m_context->pContext == nullptr || EVP_DigestInit_ex(m_context->pContext, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

CSha256::~CSha256() = default;

void CSha256::Update(const void* pData, std::size_t nBytes)
{
    EVP_DigestUpdate(m_context->pContext, pData, nBytes);
    m_nBytes += nBytes;
}

std::string CSha256::FinishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nDigestBytes = 0;
    EVP_DigestFinal_ex(m_context->pContext, digest, &nDigestBytes);
    EVP_DigestInit_ex(m_context->pContext, EVP_sha256(), nullptr);
    m_nBytes = 0;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string strHex;
    for (unsigned int i = 0; i < nDigestBytes; ++i) {
        // High nibble first: byte 0x3a gives '3', then 'a'.
        strHex += kHex[digest[i] >> 4];
        strHex += kHex[digest[i] & 0x0f];
    }
    return strHex;
}

int ReadFileFrom(int fd, std::uint64_t nFrom, const std::function<void(const unsigned char*, std::size_t)>& take,
                 const std::stop_token& stop)
{
    constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
    std::vector<unsigned char> buffer(kChunkBytes);
    auto nOffset = static_cast<off_t>(nFrom);
    for (;;) {
        if (stop.stop_requested())
            return ECANCELED;
        const ssize_t nRead = ::pread(fd, buffer.data(), buffer.size(), nOffset);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            return errno;
        if (nRead == 0)
            return 0;
        take(buffer.data(), static_cast<std::size_t>(nRead));
        // pread may return less than a full block, so the offset advances by what came; only a
        // read of 0 means the end.
        nOffset += nRead;
    }
}
