#pragma once

// The sheet "PDF'ten not oluştur": follows the PDF import controller
// through reading, recognition, preview, creation and failure, and starts
// the creation. Window-modal; it cannot be dismissed while the note is
// being created. However it closes, `closedWith` is emitted once with the
// created note's id (empty when nothing is to be opened).

#include "import/ImportedNote.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPlainTextEdit;
class QVBoxLayout;

namespace pellum {

class PDFImportController;
enum class Appearance;

class PDFImportSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 560;

    PDFImportSheet(
        PDFImportController *controller, std::function<PdfImportDestination()> destination, QWidget *parent = nullptr);
    ~PDFImportSheet() override;

    // What the sheet shows now, for tests and accessibility.
    QString statusText() const;
    QProgressBar *progressBar() const { return progress_; }
    QString previewText() const;
    QStringList noticeTexts() const;
    QCheckBox *keepSwitch() const { return keep_; }
    QAbstractButton *createButton() const { return create_; }
    QAbstractButton *cancelButton() const { return cancel_; }
    QAbstractButton *outcomeButton() const { return outcome_; }
    bool dismissible() const;

Q_SIGNALS:
    void closedWith(QString noteID);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void done(int result) override;

private:
    void rebuild();
    void buildProgress(int done, int total, const QString &status);
    void buildPreview();
    void startCreation();
    void finish(const QString &noteID);

    PDFImportController *controller_;
    std::function<PdfImportDestination()> destination_;
    QVBoxLayout *column_ = nullptr;
    QLabel *heading_ = nullptr;
    QWidget *block_ = nullptr;
    QLabel *status_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPlainTextEdit *preview_ = nullptr;
    QCheckBox *keep_ = nullptr;
    QAbstractButton *create_ = nullptr;
    QAbstractButton *cancel_ = nullptr;
    QAbstractButton *outcome_ = nullptr;
    bool keepOriginal_ = false;
    bool finished_ = false;
    QString created_;
    int builtAppearance_ = -1;
    // The block is the reading screen (bar, count, "Vazgeç"), which the
    // reading phases update in place.
    bool readingScreen_ = false;
};

} // namespace pellum
