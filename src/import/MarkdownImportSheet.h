#pragma once

// The sheet "Apple Notlar'dan aktar": explains the export, lets the user
// pick the folder, previews what the import will do with the notebook of
// the notes at the folder's root, runs the import with progress and
// "Durdur", and ends with a summary. Every state it shows is the phase of
// the Markdown import controller. Window-modal; while the import runs it
// cannot be dismissed, except when the vault closes (`closeAllowed`).

#include "import/ImportSheet.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;

namespace pellum {

class MarkdownImportController;
struct MarkdownImportPreview;
struct MarkdownImportSummary;
struct MarkdownProblemFile;

class MarkdownImportSheet final : public ImportSheet {
    Q_OBJECT

public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 600;

    // The picked folder's path, or none when the picker was cancelled.
    using PickFolder = std::function<std::optional<QString>(QWidget *host)>;
    static PickFolder systemPicker();

    // closeAllowed: whether a close asked for while importing is to be
    // obeyed (the vault is closing); empty means never.
    MarkdownImportSheet(MarkdownImportController *controller, PickFolder pick = systemPicker(),
        std::function<bool()> closeAllowed = {}, QWidget *parent = nullptr);

    static QStringList previewDetailLines(const MarkdownImportPreview &preview);
    // Empty when there are no subfolder notebooks.
    static QString subfolderLine(const QStringList &notebooks);
    static QString problemFilesText(const std::vector<MarkdownProblemFile> &files);

    // What the sheet shows now, for tests and accessibility.
    QString headline() const;
    QStringList detailLines() const;
    QString boxText() const; // the sample titles or the problem files
    QLineEdit *rootNotebookField() const { return rootField_; }
    QAbstractButton *primaryButton() const { return primary_; }
    QString subfolderText() const;
    bool dismissible() const override;

protected:
    void rebuild() override;
    QAbstractButton *defaultButton() const override;
    bool closable() const override;
    void dismiss() override;
    void reject() override;

private:
    void buildIntro(QVBoxLayout *layout);
    void buildPreview(QVBoxLayout *layout, const MarkdownImportPreview &preview);
    void buildSummary(QVBoxLayout *layout, const MarkdownImportSummary &summary);
    // The count in large type over its detail lines.
    void addCounts(QVBoxLayout *layout, const QString &headline, const QStringList &details);
    // "Vazgeç" and the screen's primary button, side by side.
    void addChoice(QVBoxLayout *layout, const QString &primary, const QString &name);
    void pickFolder();
    void startImport();

    MarkdownImportController *controller_;
    PickFolder pick_;
    std::function<bool()> closeAllowed_;
    QString rootNotebook_;
    bool picking_ = false;
    QLabel *headline_ = nullptr;
    QList<QLabel *> details_;
    QLabel *subfolders_ = nullptr;
    QLineEdit *rootField_ = nullptr;
    QPlainTextEdit *box_ = nullptr;
    QAbstractButton *primary_ = nullptr;
    // The block is the importing screen, which each step updates in place.
    bool importingScreen_ = false;
};

class FeatureSheets;
class UIState;

// Puts the Markdown folder import among the main window's sheets; the
// controller is reset whenever the sheet has closed.
void installMarkdownImportSheet(
    FeatureSheets &sheets, MarkdownImportSheet::PickFolder pick = MarkdownImportSheet::systemPicker());

} // namespace pellum
