// Qt's own texts (standard buttons, the file chooser) in the chosen language.
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "platform/translations.h"

namespace {

// Builds a new box on each call, so the text comes from the translations in force at that moment.
// The box is never shown.
std::string OkButtonText()
{
    QMessageBox box(QMessageBox::NoIcon, "caption", "text", QMessageBox::Ok);
    return box.button(QMessageBox::Ok)->text().toStdString();
}

std::string FileNameLabelText()
{
    QFileDialog chooser;
    // A native chooser has no Qt label to find, so Qt's own dialog is forced. The label is found
    // by the object name Qt gives it.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    const QLabel* pLabel = chooser.findChild<QLabel*>("fileNameLabel");
    return pLabel == nullptr ? std::string() : pLabel->text().toStdString();
}

TEST(QtTranslations, FollowTheChosenLocaleAndCanBeChangedBack)
{
    // The order matters: English comes after Chinese, so its rows also show that the earlier
    // language was removed. An empty locale name gives English as well.
    const struct {
        const char* szLocale;
        const char* szOk;
        const char* szFileName;
    } cases[] = {
        {"zh_TW", "確定", "檔名(&N)："},
        {"zh_CN", "确定", "文件名称(&N)："},
        {"en", "OK", "File &name:"},
        {"", "OK", "File &name:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szLocale);
        EXPECT_TRUE(UseQtTranslations(c.szLocale));
        EXPECT_EQ(OkButtonText(), c.szOk);
        EXPECT_EQ(FileNameLabelText(), c.szFileName);
    }
}

// A locale Qt has no texts for gives Qt's English, even after another
// language.
TEST(QtTranslations, UnknownLocaleLeavesQtsEnglish)
{
    // Chinese is set and confirmed first; otherwise "OK" below could simply mean that nothing had
    // ever been loaded.
    ASSERT_TRUE(UseQtTranslations("zh_CN"));
    ASSERT_EQ(OkButtonText(), "确定");
    EXPECT_FALSE(UseQtTranslations("xx_YY"));
    EXPECT_EQ(OkButtonText(), "OK");
    // The chosen language applies to the whole process, so English is put back for the tests that
    // follow.
    UseQtTranslations("en");
}

} // namespace
