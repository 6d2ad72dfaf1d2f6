#pragma once

// The sheet of an import that turns one picked file into one note: it
// follows the reading, previews the note with "Vazgeç" and "Not oluştur",
// stays up while the note is saved and ends with what became of it. Return
// presses "Not oluştur". However it closes, `closedWith` is emitted once
// with the created note's id (empty when nothing is to be opened).

#include "import/ImportSheet.h"
#include "import/ImportedNote.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QPlainTextEdit;

namespace pellum {

class NoteImportSheet : public ImportSheet {
    Q_OBJECT

public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 560;

    ~NoteImportSheet() override;

    // What the sheet shows now, for tests and accessibility.
    QString previewText() const;
    QAbstractButton *createButton() const { return create_; }
    QAbstractButton *outcomeButton() const { return outcome_; }

Q_SIGNALS:
    void closedWith(QString noteID);

protected:
    // `destination` is read when the note is created.
    NoteImportSheet(const QString &title, std::function<PdfImportDestination()> destination, QWidget *parent);

    // replaceBlock and showBlock for the buttons of these screens.
    QVBoxLayout *replaceScreen();
    void showScreen();
    // The preview's title, at most three lines, over `counts` when there
    // is such a line.
    void addPreviewHeader(QVBoxLayout *layout, const QString &title, const QString &counts);
    // The texts of the preview's title and count line (empty when not shown).
    QString previewTitleText() const;
    QString previewCountsText() const;
    // The box with the start of the note's body.
    void addPreviewBox(QVBoxLayout *layout, const QString &body);
    // Creates the note in the destination: its id, or none when the
    // controller's phase tells what happened instead.
    using CreateNote = std::function<QCoro::Task<std::optional<QString>>(PdfImportDestination destination)>;
    // "Vazgeç" and "Not oluştur", side by side; "Not oluştur" creates the
    // note with `create` and closes the sheet with it.
    void addCreateRow(QVBoxLayout *layout, CreateNote create);
    // The note was created, but not all of it: the notice and "Notu aç".
    void addPartialOutcome(QVBoxLayout *layout, const QString &notice, const QString &noteID);
    // Nothing was created: the reason and "Kapat".
    void addFailure(QVBoxLayout *layout, const QString &message);

    QAbstractButton *defaultButton() const override { return create_; }
    void dismiss() override;
    void done(int result) override;

private:
    void startCreation(const CreateNote &create);
    static QCoro::Task<void> runCreation(
        QPointer<NoteImportSheet> sheet, CreateNote create, PdfImportDestination destination);
    void finish(const QString &noteID);

    std::function<PdfImportDestination()> destination_;
    bool finished_ = false;
    QString created_;
    QLabel *previewTitle_ = nullptr;
    QLabel *previewCounts_ = nullptr;
    QPlainTextEdit *preview_ = nullptr;
    QAbstractButton *create_ = nullptr;
    QAbstractButton *outcome_ = nullptr;
};

} // namespace pellum
