#include "lang/multi_language.h"

std::string CMultiLanguage::g_strLangFile;
CFont* CMultiLanguage::g_pLangFont = nullptr;

CMultiLanguage::CMultiLanguage() = default;
CMultiLanguage::~CMultiLanguage() = default;

void CMultiLanguage::InitLanguage() {} // not yet implemented

void CMultiLanguage::SetLangFile(const char* path) { g_strLangFile = path; }

std::string CMultiLanguage::LoadLangString(std::string key)
{
    const auto nDot = key.find('.');
    return nDot == std::string::npos ? key : key.substr(nDot + 1);
}
