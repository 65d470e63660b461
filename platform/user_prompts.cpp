/*
 * Sends message boxes and choosers to the installed prompts object, or to a built-in Qt
 * implementation when none is installed. The Qt dialogs are modal: each call runs a nested event
 * loop and returns only once the person has answered, so timers and posted tasks can run in the
 * meantime. Text crosses as std::string and becomes QString at the dialog.
 */
#include "platform/user_prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/win_app.h"
#include "platform/wnd.h"

namespace {

// The owner's widget, else the main window's, else the active window.
QWidget* OwnerWidget(CWnd* pOwner)
{
    // The dialog belongs to a whole window and not to a control, so the top-level window around
    // the owner is taken: an edit field inside a dialog gives that dialog.
    if (pOwner != nullptr && pOwner->m_hWnd != nullptr)
        return pOwner->m_hWnd->window();
    if (CWnd* pMainWnd = AfxGetMainWnd(); pMainWnd != nullptr && pMainWnd->m_hWnd != nullptr)
        return pMainWnd->m_hWnd;
    return QApplication::activeWindow();
}

// "h264(*.h264)" with "*.h264" becomes "h264(*.h264) (*.h264)": Qt takes the patterns from the
// last parentheses and, with HideNameFilterDetails, shows only the text before them.
QStringList NameFiltersOf(const std::vector<FileFilter>& filters)
{
    QStringList nameFilters;
    for (const FileFilter& filter : filters) {
        QString patterns = QString::fromStdString(filter.strPatterns);
        // Qt separates patterns with spaces: "*.h264;*.264" becomes "*.h264 *.264".
        patterns.replace(';', ' ');
        nameFilters << QString::fromStdString(filter.strDescription) + " (" + patterns + ")";
    }
    return nameFilters;
}

class QtUserPrompts : public IUserPrompts {
public:
    void ShowMessage(CWnd* pOwner, const std::string& strCaption, const std::string& strText) override
    {
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(strCaption), QString::fromStdString(strText),
                        QMessageBox::Ok, OwnerWidget(pOwner));
        box.exec();
    }

    std::optional<std::string> ChooseFile(CWnd* pOwner, const FileChooserRequest& request) override
    {
        QFileDialog chooser(OwnerWidget(pOwner));
        chooser.setAcceptMode(request.bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // Only opening with OFN_FILEMUSTEXIST demands an existing file; saving must accept a name
        // that is not there yet.
        chooser.setFileMode(request.bOpenFileDialog && (request.dwFlags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile
                                                                                                 : QFileDialog::AnyFile);
        chooser.setOption(QFileDialog::HideNameFilterDetails);
        // Qt asks before overwriting unless told not to, so the flag is inverted: without
        // OFN_OVERWRITEPROMPT the question is turned off.
        chooser.setOption(QFileDialog::DontConfirmOverwrite, (request.dwFlags & OFN_OVERWRITEPROMPT) == 0);
        if (!request.filters.empty())
            chooser.setNameFilters(NameFiltersOf(request.filters));
        // Added to a typed name that has no suffix: "clip" with "h264" gives "clip.h264".
        chooser.setDefaultSuffix(QString::fromStdString(request.strDefaultExtension));
        if (!request.strInitialFileName.empty())
            chooser.selectFile(QString::fromStdString(request.strInitialFileName));
        if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
            return std::nullopt;
        return QDir::toNativeSeparators(QFileInfo(chooser.selectedFiles().first()).absoluteFilePath()).toStdString();
    }

    std::optional<std::string> ChooseFolder(CWnd* pOwner) override
    {
        const QString folder = QFileDialog::getExistingDirectory(OwnerWidget(pOwner), QString(), QString(),
                                                                 QFileDialog::ShowDirsOnly);
        if (folder.isEmpty())
            return std::nullopt;
        return QDir::toNativeSeparators(folder).toStdString();
    }
};

IUserPrompts*& InstalledPrompts()
{
    static IUserPrompts* pPrompts = nullptr;
    return pPrompts;
}

} // namespace

// The pointer is kept as it is, so the object must outlive its use or be replaced by nullptr
// before it goes.
void SetUserPrompts(IUserPrompts* pPrompts) { InstalledPrompts() = pPrompts; }

IUserPrompts& GetUserPrompts()
{
    static QtUserPrompts qtPrompts;
    return InstalledPrompts() != nullptr ? *InstalledPrompts() : qtPrompts;
}

int AfxMessageBox(const std::string& strText)
{
    GetUserPrompts().ShowMessage(AfxGetMainWnd(), AfxGetAppName(), strText);
    return IDOK;
}
