#pragma once
// The language of Qt's own texts (standard buttons, the file and folder choosers).
#include <string>

// Uses Qt's translations for strLocale ("zh_TW", "zh_CN", "en", ...) from then on, in place of
// those chosen before; "en" and an empty name give Qt's own English. false when Qt has no
// translations for the locale here (its texts then stay English).
bool UseQtTranslations(const std::string& strLocale);
