/*
 * Feeds bytes to one OpenSSL digest context, which the constructor starts and FinishHex closes,
 * prints as hex and starts again.
 */
#include "convert/support/sha256.h"

#include <openssl/evp.h>

#include <new>

struct CSha256::Context {
    EVP_MD_CTX* pContext = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(pContext); }
};

CSha256::CSha256() : m_context(std::make_unique<Context>())
{
    if (m_context->pContext == nullptr || EVP_DigestInit_ex(m_context->pContext, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

// Defined here because unique_ptr can delete Context only where the type is complete.
CSha256::~CSha256() = default;

void CSha256::Update(const void* pData, std::size_t nBytes)
{
    EVP_DigestUpdate(m_context->pContext, pData, nBytes);
}

std::string CSha256::FinishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nDigestBytes = 0;
    EVP_DigestFinal_ex(m_context->pContext, digest, &nDigestBytes);
    EVP_DigestInit_ex(m_context->pContext, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string strHex;
    for (unsigned int i = 0; i < nDigestBytes; ++i) {
        // High nibble first, so the byte 0x3a becomes "3a".
        strHex += kHex[digest[i] >> 4];
        strHex += kHex[digest[i] & 0x0f];
    }
    return strHex;
}
