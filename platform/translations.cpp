/*
 * Switches the language of Qt's own texts by keeping at most one translator installed, held in a
 * function-local static. The old one is taken out first, then the default locale is set, and a
 * catalogue is loaded unless the language is English.
 */
#include "platform/translations.h"

#include <memory>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

std::unique_ptr<QTranslator>& InstalledTranslator()
{
    static std::unique_ptr<QTranslator> pTranslator;
    return pTranslator;
}

} // namespace

bool UseQtTranslations(const std::string& strLocale)
{
    std::unique_ptr<QTranslator>& pInstalled = InstalledTranslator();
    if (pInstalled != nullptr)
        QCoreApplication::removeTranslator(pInstalled.get());
    pInstalled.reset();
    const QLocale locale(QString::fromStdString(strLocale.empty() ? "en" : strLocale));
    QLocale::setDefault(locale);
    if (locale.language() == QLocale::English)
        return true;
    auto pTranslator = std::make_unique<QTranslator>();
    // "qt_" is the catalogue that gathers qtbase's texts with the other modules'.
    if (!pTranslator->load(locale, "qt", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(pTranslator.get());
    // Qt does not own an installed translator, so it must be kept alive here.
    pInstalled = std::move(pTranslator);
    return true;
}
