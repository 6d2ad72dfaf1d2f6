#pragma once

// The pieces the import sheets are made of: plain-text labels in a theme
// colour, the thin progress bar (indeterminate without a total), the
// scrolling read-only text box with its rounded outline, and notices.

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;

namespace pellum {
enum class FileDialogKind;
}
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace pellum {

class Callout;
struct Palette;

// Determinate at done of total when total is 1 or more, else indeterminate.
QProgressBar *importProgressBar(int done, int total, QWidget *parent);
// Moves a bar of importProgressBar to done of total, by the same rule.
void setImportProgress(QProgressBar *bar, int done, int total);
// Plain, selectable, read-only text in a box with a 1-point border and
// corners of radius 12, filled with the surface colour.
QPlainTextEdit *importTextBox(const QString &objectName, const QString &text, double size, int inset,
    const Palette &palette, QWidget *parent);
// A notice in the sheet's appearance.
Callout *importNotice(const QString &icon, const QString &text, const QColor &tint, QWidget *parent);
// The open panel of an import, for one existing file of the given types.
// Once a file is picked and the panel has closed (so the import's sheet is
// the only one up), `start` runs with its path, unless the parent is gone or
// `alive` says the rest of what it needs is.
// It opens in the last folder of its kind; several types are shown at once,
// under `typesLabel`.
QFileDialog *importFilePicker(QWidget *parent, FileDialogKind kind, const QString &title,
    const QString &typesLabel, const QStringList &mimeTypes, std::function<bool()> alive, std::function<void(const QString &path)> start);

} // namespace pellum
