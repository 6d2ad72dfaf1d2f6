/*
 * Builds the dialogs that ask for a backup folder or a backup file and reports the answer through
 * a callback. Both pick methods hand their dialog to run(), which opens it without blocking and
 * turns its end into picked, cancelled or failed.
 */
#include "backup/BackupPicker.h"

#include "app/ui/FileDialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace pellum {

QFileDialog *BackupPicker::folderDialog(QWidget *parent)
{
    QFileDialog *dialog = makeFileDialog(FileDialogKind::backupFolder, parent, QStringLiteral("Yedek al"));
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Buraya kaydet"));
    // The instruction in the dialog itself, under the file list: a window
    // title is cut or not shown at all by many window managers.
    auto *message = new QLabel(QStringLiteral("Yedeğin kaydedileceği klasörü seç. Var olan dosyalara dokunulmaz."), dialog);
    message->setObjectName(QStringLiteral("backupFolderMessage"));
    message->setWordWrap(true);
    // rowCount() is the first row after the existing ones: in a grid of 4 rows and 3 columns the
    // message lands in row 4 and spans columns 0 to 2.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    return dialog;
}

namespace {

class StandardPicker final : public BackupPicker {
public:
    void pickFolder(QWidget *parent, Done done) override
    {
        run(folderDialog(parent), std::move(done));
    }
    void pickBackupFile(QWidget *parent, Done done) override
    {
        QFileDialog *dialog
            = makeFileDialog(FileDialogKind::backupRestore, parent, QStringLiteral("Yedekten geri yükle"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setNameFilter(QStringLiteral("Pellum yedeği (*.nuvora)"));
        run(dialog, std::move(done));
    }

private:
    static void run(QFileDialog *dialog, Done done)
    {
        // Nobody keeps the dialog pointer, so it deletes itself; the deletion is deferred, which
        // leaves selectedFiles() readable in the handler below.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        // The dialog is also the context object, so the connection and the stored callback go away
        // with it.
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
            if (result != QDialog::Accepted) {
                done({ Outcome::cancelled, {} });
                return;
            }
            const QStringList files = dialog->selectedFiles();
            // Accepted without a usable path is a failure, not a cancel, so the caller can tell
            // the user about it.
            if (files.isEmpty() || files.first().isEmpty())
                done({ Outcome::failed, {} });
            else
                done({ Outcome::picked, files.first() });
        });
        // Returns at once; the answer arrives later from the event loop, so the caller must not
        // expect it when pickFolder() returns.
        dialog->open();
    }
};

} // namespace

BackupPicker &BackupPicker::standard()
{
    // Built on the first call and shared from then on; callers get a reference and must not delete
    // it.
    static StandardPicker picker;
    return picker;
}

} // namespace pellum
