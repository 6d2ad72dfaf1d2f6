#pragma once

// One file attachment of a note as the editor lists it (symbol, name,
// size, save and delete), and the sheet that saves a plain copy: a warning
// that the copy is not encrypted, the export through the attachment export
// controller, the save panel and the delivery of the file there.

#include "app/ui/Sheet.h"
#include "app/model/AppModel.h"
#include "app/ui/ConfirmSheet.h"
#include "vault/AttachmentMeta.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QFileDialog;
class QLabel;
class QStackedWidget;

namespace pellum {

class AttachmentExportController;
class Callout;
class UIState;

class AttachmentExportSheet final : public Sheet {
    Q_OBJECT

public:
    // The save panel: the chosen destination, or none when cancelled.
    using SavePicker = std::function<std::optional<QString>(QWidget *parent, const QString &suggestedName)>;
    static SavePicker standardPicker();
    // The standard picker's panel, not yet shown: it suggests the name and
    // offers the one type of its extension, or every file when the type is
    // not known.
    static QFileDialog *savePanel(QWidget *parent, const QString &suggestedName);

    AttachmentExportSheet(AppModel &app, UIState &ui, QString noteID, AttachmentMeta meta, QString actionTitle,
        SavePicker picker = standardPicker(), QWidget *parent = nullptr);
    ~AttachmentExportSheet() override;

    // The parts, for tests and shots.
    QAbstractButton *cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct AttachmentsTestAccess;

    QString failureText() const;

    void phaseChanged();
    void deliver(qint64 run);

    AppModel &app_;
    UIState &ui_;
    QString noteID_;
    AttachmentMeta meta_;
    SavePicker picker_;
    QPointer<AttachmentExportController> exports_;
    QStackedWidget *pages_ = nullptr;
    QAbstractButton *primary_ = nullptr;
    QAbstractButton *cancel_ = nullptr;
    QAbstractButton *runningCancel_ = nullptr;
    QAbstractButton *closeFailed_ = nullptr;
    QWidget *failedPage_ = nullptr;
    Callout *failure_ = nullptr;
    std::optional<qint64> delivered_; // the finished run offered to the save panel
    bool delivering_ = false;
};

class NoteFileRow final : public QWidget {
    Q_OBJECT

public:
    NoteFileRow(AppModel &app, UIState &ui, QString noteID, AttachmentMeta meta, bool canDelete, QString saveIcon,
        QString saveLabel, QWidget *parent = nullptr);
    ~NoteFileRow() override;

    const AttachmentMeta &meta() const { return meta_; }
    QAbstractButton *deleteButton() const { return delete_; }

    void openExport();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct AttachmentsTestAccess;

    // The save panel the export sheet uses (tests replace it).
    void setSavePicker(AttachmentExportSheet::SavePicker picker) { picker_ = std::move(picker); }
    void askDelete();

    void applyTheme();
    void removeAttachment();

    AppModel &app_;
    UIState &ui_;
    QString noteID_;
    AttachmentMeta meta_;
    bool canDelete_;
    QString saveIcon_;
    QAbstractButton *save_ = nullptr;
    QAbstractButton *delete_ = nullptr;
    QLabel *name_ = nullptr;
    QLabel *size_ = nullptr;
    QLabel *icon_ = nullptr;
    AttachmentExportSheet::SavePicker picker_;
    QPointer<AppModel> model_;
    QPointer<AttachmentExportSheet> sheet_;
    QPointer<ConfirmSheet> confirm_;
};

} // namespace pellum
