// TranslateWindow on the main window's template: texts, the bound box, the font switch and the
// lifetime of the replacement font.
#include <sys/inotify.h>
#include <unistd.h>

#include <QFont>
#include <QLabel>
#include <gtest/gtest.h>

#include "lang/multi_language.h"
#include "lang/window_translation.h"
#include "platform/font.h"
#include "platform_test_support.h"
#include "tests/support/test_support.h"

using platform_test::ChildTexts;
using platform_test::CMainTemplateDlg;
using platform_test::WindowTextOf;
using platform_test::WriteLanguageFile;

namespace {

// "Вид 1" in code page 936 and in UTF-8.
const std::string kSplitGbk = "\xA7\xA3\xA7\xDA\xA7\xD5\x20\x31";
// Either form takes eight bytes, two for each Cyrillic letter, so a comparison has to look at the
// byte values; the length says nothing about the encoding.
const std::string kSplitUtf8 = "Вид 1";

// One text for each of the eleven template controls, in template order and with the hidden ones
// included. Without an entry in the language file, a key shows the part after its dot:
// "Vantrel.Start" becomes "Start".
const std::vector<std::string> kFallbackTexts = {"",       "VideoPath", "Start", "Choice", "",      "OutPath",
                                                 "Path",   "",          "AudioPATH", "Choice", ""};
// No control carries the key Vantrel.Hidden, so its text must not turn up in any window.
const std::vector<std::string> kEnglishLines = {
    "Vantrel.Title=Corvex Converter", "Vantrel.VideoPath=Recording",   "Vantrel.Start=Start!",
    "Vantrel.Choice=Browse...",       "Vantrel.OutPath=Output folder", "Vantrel.Path=Folder...",
    "Vantrel.AudioPATH=Audio file",   "Vantrel.Hidden=should not show"};
// Same order as the fallback texts. "Browse..." stands twice because buttons 1002 and 1006 share
// one key.
const std::vector<std::string> kEnglishTexts = {"",          "Recording", "Start!",     "Browse...", "",
                                                "Output folder", "Folder...", "",           "Audio file", "Browse...",
                                                ""};

// The window's own font comes first, then those of its direct children in order. For the main
// template that makes 1 + 11 = 12 entries, the count the tests below use.
std::vector<HFONT> FontsOfWindowAndChildren(CWnd& window)
{
    std::vector<HFONT> fonts{window.GetFont()};
    for (CWnd* pChild = window.GetWindow(GW_CHILD); pChild != nullptr; pChild = pChild->GetNextWindow())
        fonts.push_back(pChild->GetFont());
    return fonts;
}

// Counts the openings of one file: each lookup reads the language file anew. Closings are watched
// too, since the kernel merges an event with an unread one just like it.
class FileOpenCounter {
public:
    // The file has to exist already, as the watch is placed on it here. With closings watched as
    // well, open, close, open, close stays four events and counts as 2, where bare openings would
    // merge into one. The descriptor doesn't block, so reading an empty queue returns at once.
    explicit FileOpenCounter(const std::filesystem::path& path)
        : m_fd(inotify_init1(IN_NONBLOCK)), m_watch(inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_CLOSE))
    {
    }
    // Closing the inotify descriptor also removes its watch.
    ~FileOpenCounter() { close(m_fd); }
    // Both system calls report failure as -1. Tests assert this first, since a dead watch would
    // count 0 openings without any error.
    bool IsWatching() const { return m_fd >= 0 && m_watch >= 0; }
    // Openings since the last call.
    int Take()
    {
        int nOpenings = 0;
        // Events are read in place through inotify_event pointers, so the buffer needs that type's
        // alignment.
        alignas(inotify_event) char buffer[4096];
        // Reads until the queue is empty, when read returns -1. Events vary in size: each is
        // followed by len bytes of name, so the step is the header plus len. Closings are stepped
        // over without being counted.
        for (ssize_t nRead; (nRead = read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + nRead; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                nOpenings += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) != 0;
        return nOpenings;
    }

private:
    // Has to be declared before m_watch: members are initialized in this order, and the watch is
    // added to this descriptor.
    int m_fd;
    int m_watch;
};

// The language file setting and g_pLangFont belong to the whole process, so the fixture clears
// them around each test. Otherwise a font left by one test would look like the result of the next.
class TranslateWindowTest : public testing::Test {
protected:
    void SetUp() override { DropLangFont(); }
    void TearDown() override
    {
        // Runs before m_folder is destroyed, so the setting no longer names a file in the
        // temporary folder when that goes.
        CMultiLanguage::SetLangFile("");
        DropLangFont();
    }
    static void DropLangFont()
    {
        // Deleting null does nothing, so this may be called when no font was made. The pointer is
        // cleared afterwards because TranslateWindow and the checks read it again.
        delete CWindowTranslation::g_pLangFont;
        CWindowTranslation::g_pLangFont = nullptr;
    }
    // Writes the file and makes it the current one in a single step. The path is returned for
    // tests that also watch the file.
    std::filesystem::path UseLanguageFile(const std::string& strName, const std::vector<std::string>& lines)
    {
        const std::filesystem::path path = m_folder / strName;
        WriteLanguageFile(path, lines);
        CMultiLanguage::SetLangFile(path.c_str());
        return path;
    }

    corvex_test::TempDir m_folder;
};

TEST_F(TranslateWindowTest, WithoutLanguageFileTextsAreTheKeysNamesAndNoFontIsSet)
{
    CMultiLanguage::SetLangFile("");
    CMainTemplateDlg dialog;
    ASSERT_TRUE(dialog.Create());
    // Taken before the call, so the comparison below shows that the window and its children kept
    // the very same handles.
    const std::vector<HFONT> templateFonts = FontsOfWindowAndChildren(dialog);
    CWindowTranslation::TranslateWindow(&dialog);
    EXPECT_EQ(WindowTextOf(dialog), "Title");
    EXPECT_EQ(ChildTexts(dialog), kFallbackTexts);
    EXPECT_EQ(CWindowTranslation::g_pLangFont, nullptr);
    EXPECT_EQ(FontsOfWindowAndChildren(dialog), templateFonts) << "every window keeps its template font";
    EXPECT_EQ(FontFaceName(dialog.GetFont()), "宋体");
}

TEST_F(TranslateWindowTest, EnglishFileGivesItsTextsAndTheBoundBoxKeepsItsText)
{
    UseLanguageFile("English.lang", kEnglishLines);
    CMainTemplateDlg dialog;
    ASSERT_TRUE(dialog.Create());
    // The text is a valid key on purpose: if the bound box were looked up, it would turn into
    // "Corvex Converter".
    dialog.m_editVideoPath.SetWindowText("Vantrel.Title");
    // Control 1003 is an edit box too but has no CEdit bound to it, so it is translated like a
    // label. It is the binding that protects a box, not its kind.
    dialog.SetDlgItemText(1003, "Vantrel.Path");
    CWindowTranslation::TranslateWindow(&dialog);

    EXPECT_EQ(WindowTextOf(dialog), "Corvex Converter");
    std::vector<std::string> expected = kEnglishTexts;
    expected[0] = "Vantrel.Title"; // bound to a CEdit: left alone
    expected[4] = "Folder...";     // unbound edit box: looked up like a label
    EXPECT_EQ(ChildTexts(dialog), expected);
    EXPECT_EQ(CWindowTranslation::g_pLangFont, nullptr);
}

// The font decision for language files that carry one, the other or neither of the two entries.
TEST_F(TranslateWindowTest, FontSwitchDecidedByTheSplitTextThenByTheChangeFontText)
{
    // Either entry is enough to switch the font. The split text matches in both encodings, and a
    // match wins over an unsuitable ChangeFont entry. Comparisons are exact: other case, a longer
    // text such as "ChangeF1", or another digit doesn't count.
    const struct {
        const char* szCase;
        std::vector<std::string> lines;
        bool bSwitch;
    } cases[] = {
        {"\"Вид 1\" in GBK", {"Desktop.Split1=" + kSplitGbk}, true},
        {"\"Вид 1\" in UTF-8", {"Desktop.Split1=" + kSplitUtf8}, true},
        {"\"Вид 1\" and another ChangeFont", {"Desktop.Split1=" + kSplitUtf8, "Error.ChangeFont=ChangeFont"}, true},
        {"ChangeF", {"Error.ChangeFont=ChangeF"}, true},
        {"ChangeF with another split text", {"Desktop.Split1=Вид 2", "Error.ChangeFont=ChangeF"}, true},
        {"ChangeFont", {"Error.ChangeFont=ChangeFont"}, false},
        {"changef", {"Error.ChangeFont=changef"}, false},
        {"ChangeF1", {"Error.ChangeFont=ChangeF1"}, false},
        {"\"Вид 2\"", {"Desktop.Split1=Вид 2"}, false},
        {"\"вид 1\"", {"Desktop.Split1=вид 1"}, false},
        {"neither", {"Vantrel.Start=Go"}, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.szCase);
        // Each row starts without a font object, so one found after the call was made for this
        // row.
        DropLangFont();
        UseLanguageFile("case.lang", testCase.lines);
        CMainTemplateDlg dialog;
        ASSERT_TRUE(dialog.Create());
        const std::vector<HFONT> templateFonts = FontsOfWindowAndChildren(dialog);
        CWindowTranslation::TranslateWindow(&dialog);
        // No row has an entry for the title's key, so the fallback shows whether or not the font
        // is switched.
        EXPECT_EQ(WindowTextOf(dialog), "Title");
        if (!testCase.bSwitch) {
            EXPECT_EQ(CWindowTranslation::g_pLangFont, nullptr);
            EXPECT_EQ(FontsOfWindowAndChildren(dialog), templateFonts);
            continue;
        }
        ASSERT_NE(CWindowTranslation::g_pLangFont, nullptr);
        const HFONT hLangFont = CWindowTranslation::g_pLangFont->m_hObject;
        EXPECT_EQ(FontFaceName(hLangFont), "Arial");
        // The replacement font is 88 tenths of a point high, which is 12 pixels at 96 dpi.
        EXPECT_EQ(FontPixelHeight(hLangFont), PointTenthsToPixelHeight(88, ScreenDotsPerInchY()));
        EXPECT_EQ(FontsOfWindowAndChildren(dialog), std::vector<HFONT>(12, hLangFont))
            << "the window and every direct child, the bound box and the hidden ones included";
        // The handles checked above are what the windows report; this looks at the font Qt really
        // draws the controls with.
        for (CWnd* pChild = dialog.GetWindow(GW_CHILD); pChild != nullptr; pChild = pChild->GetNextWindow())
            EXPECT_EQ(pChild->m_hWnd->font().family(), "Arial") << "shown by control " << pChild->GetDlgCtrlID();
        EXPECT_EQ(ChildTexts(dialog), kFallbackTexts);
    }
}

// Lookups are counted as openings of the language file.
TEST_F(TranslateWindowTest, MatchingSplitTextSparesTheChangeFontLookup)
{
    // The file has the split text in its GBK form and no ChangeFont entry, so the first font
    // lookup already decides.
    const std::filesystem::path path = UseLanguageFile("split.lang", {"Desktop.Split1=" + kSplitGbk});
    FileOpenCounter counter(path);
    ASSERT_TRUE(counter.IsWatching());
    // One lookup is measured first, because it may open the file more than once. The expectations
    // below are multiples of that number and don't depend on how the file is read.
    CMultiLanguage::LoadLangString("Vantrel.Start");
    const int nPerLookup = counter.Take();
    ASSERT_GT(nPerLookup, 0);

    CMainTemplateDlg dialog;
    ASSERT_TRUE(dialog.Create());
    // Throws away openings made while the dialog was built, leaving only those of TranslateWindow
    // to be counted.
    counter.Take();
    CWindowTranslation::TranslateWindow(&dialog);
    // The split text, the title and the ten children that are not the bound box.
    EXPECT_EQ(counter.Take(), nPerLookup * (1 + 1 + 10));

    // Written under the same name, so the counter made above goes on watching it. The Take before
    // the call discards the events from writing.
    UseLanguageFile("split.lang", {"Error.ChangeFont=ChangeF"});
    CMainTemplateDlg second;
    ASSERT_TRUE(second.Create());
    counter.Take();
    CWindowTranslation::TranslateWindow(&second);
    EXPECT_EQ(counter.Take(), nPerLookup * (2 + 1 + 10)) << "both lookups when the split text does not match";
}

TEST_F(TranslateWindowTest, EmptyTitleIsNotLookedUpEmptyChildTextStaysEmpty)
{
    // The caption is left unset, which gives the dialog an empty title.
    DialogTemplate untitled;
    untitled.nId = 9102;
    untitled.strFontFace = "Arial";
    untitled.controls = {platform_test::MakeControl(ControlKind::Static, IDC_STATIC, "", CRect{0, 0, 40, 8}),
                         platform_test::MakeControl(ControlKind::Static, IDC_STATIC, "Vantrel.Start", CRect{0, 10, 40, 18})};
    RegisterDialogTemplate(untitled);
    // The entry with nothing before its equals sign would supply a text if an empty key could
    // match it. The first child shows that it doesn't.
    const std::filesystem::path path = UseLanguageFile("empty.lang", {"Vantrel.Start=Go", "=not for the empty key"});
    FileOpenCounter counter(path);
    ASSERT_TRUE(counter.IsWatching());
    CMultiLanguage::LoadLangString("Vantrel.Start");
    const int nPerLookup = counter.Take();

    CDialog dialog(9102);
    ASSERT_TRUE(dialog.Create());
    counter.Take();
    CWindowTranslation::TranslateWindow(&dialog);
    EXPECT_EQ(WindowTextOf(dialog), "");
    // The empty child is still looked up, as the count below includes it, but the lookup gives an
    // empty text back.
    EXPECT_EQ(ChildTexts(dialog), (std::vector<std::string>{"", "Go"}));
    EXPECT_EQ(counter.Take(), nPerLookup * (2 + 0 + 2)) << "two font lookups, no title lookup, two children";
}

TEST_F(TranslateWindowTest, ControlNestedInAChildIsNeitherTranslatedNorGivenTheFont)
{
    UseLanguageFile("nested.lang", {"Error.ChangeFont=ChangeF", "Vantrel.Start=Go"});
    CMainTemplateDlg dialog;
    ASSERT_TRUE(dialog.Create());
    // The label sits inside control 1009, one level below the dialog's own children. Its text is a
    // key the file translates, so being visited would change it to "Go".
    auto* pNested = new QLabel("Vantrel.Start", dialog.GetDlgItem(1009)->m_hWnd);
    const QFont nestedFontBefore = pNested->font();
    CWindowTranslation::TranslateWindow(&dialog);

    ASSERT_NE(CWindowTranslation::g_pLangFont, nullptr);
    EXPECT_EQ(dialog.GetDlgItem(1001)->m_hWnd->font().family(), "Arial");
    EXPECT_EQ(dialog.GetDlgItem(1009)->m_hWnd->font().family(), "Arial");
    EXPECT_EQ(pNested->text(), "Vantrel.Start");
    EXPECT_EQ(pNested->font(), nestedFontBefore);
    // Qt normally hands a parent's font down to its children. Control 1009 is now Arial, so this
    // shows that setting its font didn't spread to the label.
    EXPECT_NE(pNested->font().family(), "Arial");
    // Null means that no font was ever given to the label through CWnd.
    EXPECT_EQ(CWnd::FromHandle(pNested)->GetFont(), nullptr);
}

TEST_F(TranslateWindowTest, SecondCallRenewsTheFontAndTheFirstWindowKeepsTheOneItWasGiven)
{
    UseLanguageFile("switch.lang", {"Desktop.Split1=" + kSplitUtf8});
    CMainTemplateDlg first;
    ASSERT_TRUE(first.Create());
    CWindowTranslation::TranslateWindow(&first);
    CFont* pLangFont = CWindowTranslation::g_pLangFont;
    ASSERT_NE(pLangFont, nullptr);
    // The handle is remembered here because the second call puts a new font into the same CFont.
    const HFONT hFirstFont = pLangFont->m_hObject;

    CMainTemplateDlg second;
    ASSERT_TRUE(second.Create());
    CWindowTranslation::TranslateWindow(&second);
    EXPECT_EQ(CWindowTranslation::g_pLangFont, pLangFont) << "the same font object, with a fresh font";
    const HFONT hSecondFont = pLangFont->m_hObject;
    // The first font has to be still alive at this point, as the first window uses it; two living
    // fonts can't share a handle.
    EXPECT_NE(hSecondFont, hFirstFont);
    // Renewing the font reaches the window passed to the call and no other, so the first dialog
    // isn't updated along with the second.
    EXPECT_EQ(FontsOfWindowAndChildren(first), std::vector<HFONT>(12, hFirstFont));
    EXPECT_EQ(FontsOfWindowAndChildren(second), std::vector<HFONT>(12, hSecondFont));
    EXPECT_EQ(first.GetDlgItem(1001)->m_hWnd->font().family(), "Arial");

    // A later call that no longer wants the switch drops the font object; the windows keep showing theirs.
    UseLanguageFile("plain.lang", {"Vantrel.Start=Go"});
    CMainTemplateDlg third;
    ASSERT_TRUE(third.Create());
    // With the font object gone, the third dialog has to keep exactly these handles.
    const std::vector<HFONT> thirdTemplateFonts = FontsOfWindowAndChildren(third);
    CWindowTranslation::TranslateWindow(&third);
    EXPECT_EQ(CWindowTranslation::g_pLangFont, nullptr);
    EXPECT_EQ(FontsOfWindowAndChildren(third), thirdTemplateFonts);
    // Both older fonts outlive the CFont that created them, each kept by the windows it was given
    // to.
    EXPECT_EQ(FontsOfWindowAndChildren(first), std::vector<HFONT>(12, hFirstFont));
    EXPECT_EQ(FontsOfWindowAndChildren(second), std::vector<HFONT>(12, hSecondFont));
    EXPECT_EQ(FontFaceName(second.GetFont()), "Arial");
    EXPECT_EQ(second.GetDlgItem(1004)->m_hWnd->font().family(), "Arial");
    // Index 2 is the start button. Texts are translated even when the font isn't switched.
    EXPECT_EQ(ChildTexts(third)[2], "Go");
}

} // namespace
