/*
 * Makes the widgets that the import sheets share, and the file picker that comes before a sheet.
 * Each widget belongs to the parent passed in. The picker does not call start from its own signal
 * but posts the call to the parent's event loop, and tests that its targets still exist both
 * before posting and before running.
 */
#include "import/ImportSheetParts.h"

#include "app/ui/AppStyle.h"
#include "app/ui/Callout.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowPalette.h"

#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <algorithm>

namespace pellum {

QProgressBar *importProgressBar(int done, int total, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    setImportProgress(bar, done, total);
    return bar;
}

void setImportProgress(QProgressBar *bar, int done, int total)
{
    if (total >= 1) {
        bar->setRange(0, total);
        // A count past the end fills the bar: 12 of 10 is shown as 10.
        bar->setValue(std::clamp(done, 0, total));
    } else {
        // QProgressBar shows a busy indicator when both ends of its range are 0.
        bar->setRange(0, 0);
    }
}

QPlainTextEdit *importTextBox(const QString &objectName, const QString &text, double size, int inset,
    const Palette &palette, QWidget *parent)
{
    auto *box = new QPlainTextEdit(parent);
    box->setObjectName(objectName);
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setPlainText(text);
    box->setFont(themeFont(size, QFont::Normal));
    box->setFrameShape(QFrame::NoFrame);
    box->document()->setDocumentMargin(inset);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette colours = box->palette();
    colours.setColor(QPalette::Base, palette.surface);
    colours.setColor(QPalette::Text, palette.text);
    box->setPalette(colours);
    // The object name goes into the selector, so it has to be a valid style sheet identifier.
    // QColor::name gives #rrggbb, which drops any transparency.
    box->setStyleSheet(QStringLiteral("QPlainTextEdit#%1 { border: 1px solid %2; border-radius: 12px; "
                                      "background: %3; }")
                           .arg(objectName, palette.border.name(), palette.surface.name()));
    return box;
}

Callout *importNotice(const QString &icon, const QString &text, const QColor &tint, QWidget *parent)
{
    auto *box = new Callout(icon, text, tint, parent);
    box->setAppearance(markdownAppearance(appearanceOf(parent)));
    return box;
}

QFileDialog *importFilePicker(QWidget *parent, FileDialogKind kind, const QString &title,
    const QString &typesLabel, const QStringList &mimeTypes, std::function<bool()> alive,
    std::function<void(const QString &path)> start)
{
    QFileDialog *picker = makeFileDialog(kind, parent, title);
    picker->setFileMode(QFileDialog::ExistingFile);
    picker->setAcceptMode(QFileDialog::AcceptOpen);
    picker->setNameFilters(combinedNameFilters(typesLabel, mimeTypes));
    const QPointer<QWidget> host(parent);
    QObject::connect(picker, &QFileDialog::fileSelected, picker, [host, alive, start](const QString &path) {
        if (!host || !alive())
            return;
        // The context is the host, not the picker: the call outlives the picker and is dropped if
        // the host is destroyed first.
        QMetaObject::invokeMethod(
            host,
            [host, alive, start, path] {
                // Tested again because the event loop has run since the first test and either may
                // have gone meanwhile.
                if (host && alive())
                    start(path);
            },
            Qt::QueuedConnection);
    });
    return picker;
}

} // namespace pellum
