// Getting paths into the boxes without typing: the file choosers, the
// folder browser and files dropped onto the window.
#include "tests/app/app_test_support.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "app/resource.h"
#include "platform/drop_files.h"

using namespace corvex_app_test;
namespace fs = std::filesystem;

class Choosers : public MainWindowTest {};

// A confirmed choice replaces what was typed; a cancelled one keeps it.
TEST_F(Choosers, ChoiceReplacesTheBoxAndCancelKeepsIt)
{
    OpenMainWindow(3);
    const struct {
        const char* szName;
        int nButton;
        int nBox;
        bool bFolder;
    } choosers[] = {
        {"recording", IDC_CHOOSE_VIDEO, IDC_VIDEO_PATH, false},
        {"audio", IDC_CHOOSE_AUDIO, IDC_AUDIO_PATH, false},
        {"folder", IDC_CHOOSE_PATH, IDC_OUT_PATH, true},
    };
    for (const auto& chooser : choosers) {
        SCOPED_TRACE(chooser.szName);
        SetControlText(chooser.nBox, "typed by hand");
        for (const auto& answer : {std::optional<std::string>(), std::optional<std::string>("/data/cam 2/a b.h265")}) {
            prompts.fileAnswer = prompts.folderAnswer = answer;
            const std::size_t nFileRequests = prompts.fileRequests.size();
            const int nFolderRequests = prompts.nFolderRequests;
            Click(chooser.nButton);
            EXPECT_EQ(prompts.nFolderRequests - nFolderRequests, chooser.bFolder ? 1 : 0);
            EXPECT_EQ(prompts.fileRequests.size() - nFileRequests, chooser.bFolder ? 0u : 1u);
            EXPECT_EQ(ControlText(chooser.nBox), answer.value_or("typed by hand"));
        }
    }
}

// What the file choosers offer: recordings, or the audio kinds.
TEST_F(Choosers, FileChoosersOfferTheirKinds)
{
    OpenMainWindow(3);
    const struct {
        int nButton;
        std::vector<std::pair<std::string, std::string>> filters;
        std::string strDefaultExtension;
    } cases[] = {
        {IDC_CHOOSE_VIDEO, {{"h264(*.h264)", "*.h264"}, {"h265(*.h265)", "*.h265"}}, "h264"},
        {IDC_CHOOSE_AUDIO, {{"mp3(*.mp3)", "*.mp3"}, {"aac(*.aac)", "*.aac"}, {"pcm(*.pcm)", "*.pcm"}}, "mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nButton);
        prompts.fileRequests.clear();
        Click(c.nButton);
        ASSERT_EQ(prompts.fileRequests.size(), 1u);
        const FileChooserRequest& request = prompts.fileRequests[0];
        EXPECT_TRUE(request.bOpenFileDialog);
        ASSERT_EQ(request.filters.size(), c.filters.size());
        for (std::size_t n = 0; n < c.filters.size(); ++n) {
            EXPECT_EQ(request.filters[n].strDescription, c.filters[n].first);
            EXPECT_EQ(request.filters[n].strPatterns, c.filters[n].second);
        }
        EXPECT_EQ(request.strDefaultExtension, c.strDefaultExtension);
        EXPECT_EQ(request.strInitialFileName, "");
        EXPECT_EQ(request.dwFlags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    }
}

// The folder browser's path goes in exactly as given, separator or not.
TEST_F(Choosers, FolderGoesInAsTheBrowserGivesIt)
{
    OpenMainWindow(3);
    for (const char* szFolder : {"/", "/home/user/videos/", "/home/user/my videos"}) {
        prompts.folderAnswer = szFolder;
        Click(IDC_CHOOSE_PATH);
        EXPECT_EQ(ControlText(IDC_OUT_PATH), szFolder);
    }
}

class DroppedFiles : public MainWindowTest {};

// The recording box takes the last dropped item, whatever its kind.
TEST_F(DroppedFiles, LastDroppedItemIsTheRecording)
{
    OpenMainWindow(3);
    const struct {
        const char* szName;
        std::vector<std::string> paths;
    } drops[] = {
        {"three files", {"/rec/a.h264", "/rec/b.h265", "/rec/c d.h264"}},
        {"a folder", {"/rec/day 1"}},
        {"a file of another kind", {"/rec/notes.txt"}},
        {"files then a folder", {"/rec/a.h264", "/rec"}},
    };
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.szName);
        SetControlText(IDC_VIDEO_PATH, "typed");
        CDropFiles dropFiles{drop.paths};
        pDlg->DispatchDropFiles(&dropFiles);
        EXPECT_EQ(ControlText(IDC_VIDEO_PATH), drop.paths.back());
        EXPECT_TRUE(dropFiles.bFinished);
        EXPECT_EQ(ControlText(IDC_OUT_PATH), "");
    }
}

// The same through a drop as the desktop delivers it to the window: real
// files and a folder, given as URLs.
TEST_F(DroppedFiles, DesktopDropReachesTheRecordingBox)
{
    OpenMainWindow(3);
    corvex_test::TempDir dropFolder;
    for (const char* szName : {"a.h264", "b.h265", "c.h264"})
        corvex_test::WriteFileBytes(dropFolder / szName, {0});
    fs::create_directory(dropFolder / "sub folder");

    const struct {
        std::vector<std::string> names;
    } drops[] = {{{"a.h264", "b.h265", "c.h264"}}, {{"c.h264", "sub folder"}}};
    for (const auto& drop : drops) {
        QList<QUrl> urls;
        for (const std::string& strName : drop.names)
            urls << QUrl::fromLocalFile(QString::fromStdString((dropFolder / strName).string()));
        QMimeData mimeData;
        mimeData.setUrls(urls);
        QWidget* pWindow = pDlg->GetSafeHwnd();
        QDragEnterEvent enterEvent(QPoint(10, 10), Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pWindow, &enterEvent);
        ASSERT_TRUE(enterEvent.isAccepted());
        QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pWindow, &dropEvent);
        EXPECT_EQ(ControlText(IDC_VIDEO_PATH), (dropFolder / drop.names.back()).string());
    }
}

// Files dragged onto either path box are the window's drop: the last path
// goes whole into the recording box (never a URL at the box's cursor), and
// the drop is taken as a copy or a link, never as a move that would let the
// source delete the recording.
TEST_F(DroppedFiles, DropOnAPathBoxIsTheWindowsAndNeverAMove)
{
    OpenMainWindow(3);
    corvex_test::TempDir dropFolder;
    const fs::path recording = dropFolder / "cam 1.h264";
    corvex_test::WriteFileBytes(recording, {0});
    // As a file manager gives it: the URL as text too, which an edit box
    // would insert.
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(recording.string()));
    QMimeData mimeData;
    mimeData.setUrls({url});
    mimeData.setText(url.toString());

    const struct {
        const char* szName;
        Qt::DropActions actions;
        Qt::DropAction taken; // Qt::IgnoreAction: refused, the boxes unchanged
    } drags[] = {
        {"copy or move, move proposed", Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {"link or move, move proposed", Qt::LinkAction | Qt::MoveAction, Qt::LinkAction},
        {"move only", Qt::MoveAction, Qt::IgnoreAction},
    };
    for (int nBox : {IDC_VIDEO_PATH, IDC_OUT_PATH}) {
        for (const auto& drag : drags) {
            SCOPED_TRACE(std::to_string(nBox) + ": " + drag.szName);
            SetControlText(IDC_VIDEO_PATH, "/tmp/rec");
            SetControlText(IDC_OUT_PATH, "/tmp/out");
            QWidget* pBox = pDlg->GetDlgItem(nBox)->GetSafeHwnd();
            const QPoint centre = pBox->rect().center();
            QDragEnterEvent enterEvent(centre, drag.actions, &mimeData, Qt::LeftButton, Qt::ShiftModifier);
            enterEvent.setDropAction(Qt::MoveAction);
            QApplication::sendEvent(pBox, &enterEvent);
            QDropEvent dropEvent(QPointF(centre), drag.actions, &mimeData, Qt::LeftButton, Qt::ShiftModifier);
            dropEvent.setDropAction(Qt::MoveAction);
            QApplication::sendEvent(pBox, &dropEvent);

            const bool bTaken = drag.taken != Qt::IgnoreAction;
            EXPECT_EQ(enterEvent.isAccepted(), bTaken);
            EXPECT_EQ(dropEvent.isAccepted(), bTaken);
            if (bTaken) {
                EXPECT_EQ(enterEvent.dropAction(), drag.taken);
                EXPECT_EQ(dropEvent.dropAction(), drag.taken);
            }
            EXPECT_EQ(ControlText(IDC_VIDEO_PATH), bTaken ? recording.string() : "/tmp/rec");
            EXPECT_EQ(ControlText(IDC_OUT_PATH), "/tmp/out");
        }
    }
}
