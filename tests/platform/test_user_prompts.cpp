// Message boxes, the file and folder choosers through the prompts seam, and the application's name.
#include <QLabel>
#include <gtest/gtest.h>

#include "platform/file_dialog.h"
#include "platform/folder_browser.h"
#include "platform/user_prompts.h"
#include "platform/win_app.h"
#include "platform/wnd.h"
#include "platform_test_support.h"

using platform_test::CRecordingPrompts;

namespace {

// Texts and patterns alternate between bars, and an empty text ends the list, so whatever follows
// the double bar is dropped. A missing double bar is tolerated, and a text without patterns gives
// no entry. Several patterns joined by semicolons stay one string.
TEST(FileFilter, PairsOfShownTextAndPatternsEndedByADoubleBar)
{
    const struct {
        const char* szFilter;
        std::vector<FileFilter> filters;
    } cases[] = {
        {"h264(*.h264)|*.h264|h265(*.h265)|*.h265||", {{"h264(*.h264)", "*.h264"}, {"h265(*.h265)", "*.h265"}}},
        {"mp3(*.mp3)|*.mp3|aac(*.aac)|*.aac|pcm(*.pcm)|*.pcm||",
         {{"mp3(*.mp3)", "*.mp3"}, {"aac(*.aac)", "*.aac"}, {"pcm(*.pcm)", "*.pcm"}}},
        {"Video|*.h264;*.h265||", {{"Video", "*.h264;*.h265"}}},
        {"All|*.*", {{"All", "*.*"}}},
        {"All|*.*||ignored|*.x||", {{"All", "*.*"}}},
        {"", {}},
        {"NoPatterns", {}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(ParseFileFilter(testCase.szFilter), testCase.filters) << testCase.szFilter;
    // Null counts as no filter at all, the same result as the empty text in the table.
    EXPECT_TRUE(ParseFileFilter(nullptr).empty());
}

TEST(FileChooser, AsksWithFiltersDefaultExtensionAndFlagsAndGivesTheChosenPath)
{
    // The recorder isn't passed to the chooser, so it has to exist before DoModal is called for
    // the request to reach it. It supplies the reply and keeps what was asked.
    CRecordingPrompts prompts;
    prompts.fileReply = "/home/someone/录像/rec 1.h264";
    CFileDialog chooser(true, ".h264", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        "h264(*.h264)|*.h264|h265(*.h265)|*.h265||");
    ASSERT_EQ(chooser.DoModal(), IDOK);
    EXPECT_EQ(chooser.GetPathName(), "/home/someone/录像/rec 1.h264");
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    const FileChooserRequest& request = prompts.fileRequests[0];
    EXPECT_TRUE(request.bOpenFileDialog);
    // The extension was given as ".h264"; its leading dot is dropped on the way, while the next
    // test's "mp3" passes unchanged.
    EXPECT_EQ(request.strDefaultExtension, "h264");
    // A null initial name arrives as an empty string.
    EXPECT_EQ(request.strInitialFileName, "");
    // OFN_OVERWRITEPROMPT is 2 and OFN_HIDEREADONLY is 4, so both flags arrive together as 6.
    EXPECT_EQ(request.dwFlags, 6u);
    EXPECT_EQ(request.filters, (std::vector<FileFilter>{{"h264(*.h264)", "*.h264"}, {"h265(*.h265)", "*.h265"}}));
}

TEST(FileChooser, CancelledGivesCancelAndNoPath)
{
    CRecordingPrompts prompts;
    CFileDialog chooser(true, "mp3", nullptr, OFN_HIDEREADONLY, "mp3(*.mp3)|*.mp3||");
    // No fileReply was set, which the recorder treats as the user cancelling.
    EXPECT_EQ(chooser.DoModal(), IDCANCEL);
    EXPECT_EQ(chooser.GetPathName(), "");
    EXPECT_EQ(prompts.fileRequests.at(0).strDefaultExtension, "mp3");
}

TEST(FolderChooser, ConfirmedGivesThePathAsItStandsCancelledChangesNothing)
{
    CRecordingPrompts prompts;
    QLabel owner;
    CWnd* pOwner = CWnd::FromHandle(&owner);
    // The string is written on success only, so this marker shows whether a failed call touched
    // it.
    std::string strFolder = "before";
    EXPECT_FALSE(BrowseForFolder(pOwner, strFolder));
    EXPECT_EQ(strFolder, "before");
    // An empty reply is a confirmed choice that has no path, unlike the missing reply before it.
    // Both give false and leave the string alone.
    prompts.folderReply = "";
    EXPECT_FALSE(BrowseForFolder(pOwner, strFolder)) << "no file-system path";
    EXPECT_EQ(strFolder, "before");
    prompts.folderReply = "/tmp/out/";
    EXPECT_TRUE(BrowseForFolder(pOwner, strFolder));
    // The trailing slash is kept, so a caller that appends a file name has to allow for it.
    EXPECT_EQ(strFolder, "/tmp/out/");
    EXPECT_EQ(prompts.folderOwners, (std::vector<CWnd*>{pOwner, pOwner, pOwner}));
}

TEST(MessageBox, CaptionIsTheApplicationsNameUnlessGiven)
{
    CRecordingPrompts prompts;
    QLabel owner;
    CWnd* pOwner = CWnd::FromHandle(&owner);
    // Sent while no application object exists, so the caption has to come from the running
    // program's file name.
    EXPECT_EQ(pOwner->MessageBox("NoVideoFile"), IDOK);
    {
        // The application object makes itself known by being constructed, and the block limits
        // that to these three messages.
        CWinApp named("Corvex");
        pOwner->MessageBox("TranslateFail: -1");
        pOwner->MessageBox("text", "own caption");
        // AfxMessageBox takes no owner here, so it uses the application's main window, which has
        // to be set first.
        named.m_pMainWnd = pOwner;
        AfxMessageBox("from the application");
    }
    ASSERT_EQ(prompts.messages.size(), 4u);
    EXPECT_EQ(prompts.messages[0].strCaption, "test_platform") << "no application object: the program's name";
    EXPECT_EQ(prompts.messages[0].pOwner, pOwner);
    EXPECT_EQ(prompts.messages[1].strCaption, "Corvex");
    EXPECT_EQ(prompts.messages[1].strText, "TranslateFail: -1");
    EXPECT_EQ(prompts.messages[2].strCaption, "own caption");
    EXPECT_EQ(prompts.messages[3].strCaption, "Corvex");
    EXPECT_EQ(prompts.messages[3].pOwner, pOwner) << "owned by the main window";
}

// Only the last extension goes, so "corvex.bin.old" becomes "corvex.bin". Dots in folder names
// don't count, and a name that merely begins with a dot is kept whole.
TEST(ApplicationName, ProgramFileNameWithoutItsExtension)
{
    const struct {
        const char* szPath;
        const char* szName;
    } cases[] = {
        {"/usr/bin/Corvex", "Corvex"},
        {"/opt/corvex/Corvex.exe", "Corvex"},
        {"Corvex", "Corvex"},
        {"/opt/my.tools/corvex.bin.old", "corvex.bin"},
        {"/usr/bin/.hidden", ".hidden"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(ProgramNameFromPath(testCase.szPath), testCase.szName) << testCase.szPath;
}

TEST(ApplicationName, NamelessApplicationIsNamedAfterTheRunningProgram)
{
    CWinApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    // This expects the test executable itself to be called test_platform.
    EXPECT_EQ(app.GetAppName(), "test_platform");
    // An application exists but its main window was never set, which gives null.
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

} // namespace
