#pragma once

// The sheet "Word'den not oluştur": follows the Word import controller
// through reading, the preview, the adding of pictures and the outcome, and
// starts the creation. Window-modal; it cannot be dismissed while pictures
// are being added. However it closes, `closedWith` is emitted once with the
// created note's id (empty when nothing is to be opened).

#include "import/ImportedNote.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPlainTextEdit;
class QVBoxLayout;

namespace pellum {

class WordImportController;

class WordImportSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 560;

    WordImportSheet(
        WordImportController *controller, std::function<PdfImportDestination()> destination, QWidget *parent = nullptr);
    ~WordImportSheet() override;

    // What the sheet shows now, for tests and accessibility.
    QString statusText() const;
    QString previewTitle() const;
    QString pictureCountText() const;
    QProgressBar *progressBar() const { return progress_; }
    QString previewText() const;
    QStringList noticeTexts() const;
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
    void buildPreview();
    QAbstractButton *addCancel(QWidget *block, QLayout *layout);
    void startCreation();
    void finish(const QString &noteID);

    WordImportController *controller_;
    std::function<PdfImportDestination()> destination_;
    QVBoxLayout *column_ = nullptr;
    QLabel *heading_ = nullptr;
    QWidget *block_ = nullptr;
    QLabel *status_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *pictures_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPlainTextEdit *preview_ = nullptr;
    QAbstractButton *create_ = nullptr;
    QAbstractButton *cancel_ = nullptr;
    QAbstractButton *outcome_ = nullptr;
    bool finished_ = false;
    QString created_;
    int builtAppearance_ = -1;
    // The running screen the block shows, which its phases update in place.
    enum class Running { none, reading, saving };
    Running running_ = Running::none;
};

} // namespace pellum
