#pragma once

// The note editor screen: the header row, the trash band, the editing area
// (title, tags and the body editor in editing mode; title, tags and the
// rendered body in reading mode) with the format toolbar over its lower edge,
// and the counts footer; "Not bulunamadı" when the vault has no such note.
// It owns the editor's controller and binds every widget to it. Going away
// (another note selected, the window closed, the vault locked) saves what is
// unsaved first.

#include "app/ui/ConfirmSheet.h"
#include "app/ui/Theme.h"
#include "notes/NoteEditorController.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace pellum {

class AppModel;
class Callout;
class EditorFooter;
class EditorHeader;
class ImageSources;
class NoteFileRow;
class NoteImageGrid;
class FormatToolbar;
class MarkdownBodyView;
class NoteBodyEdit;
class NoteTitleField;
class StyledButton;
class TagArea;
class UIState;

// Presents the sheets that other features own (AI polish, export, share
// warning, sharing). Each call returns at once; `closed` runs when the sheet
// goes away, `apply` / `done` when it finishes with a result.
class NoteEditorSheets {
public:
    virtual ~NoteEditorSheets() = default;
    virtual void showPolish(const QString &noteID, const NoteEditorController::PolishRequest &request,
        std::function<void(const QString &corrected)> apply, std::function<void()> closed)
        = 0;
    virtual void showExport(const ExportRequest &request, std::function<void()> closed) = 0;
    virtual void showShareWarning(const QString &text, std::function<void()> closed) = 0;
    virtual void showShare(const ShareTarget &target, std::function<void(std::optional<QString>)> done) = 0;
};

class NoteEditorView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // Sharing with a person is offered (an account vault).
        std::function<bool()> canShare;
        // A sheet window is the key window: undo and redo are not published.
        std::function<bool()> sheetIsKey;
        // None: the sheets of features not in this build are not shown.
        NoteEditorSheets *sheets = nullptr;
        // None: the note's images and files are not shown.
        AppModel *app = nullptr;
        UIState *ui = nullptr;
    };

    NoteEditorView(const QString &noteID, bool startEditing, NoteEditorController::Environment environment,
        Options options, Vault *vault, QWidget *parent = nullptr);
    ~NoteEditorView() override;

    NoteEditorController &editor() { return *editor_; }
    // Publishes or withdraws the undo and redo for the menu commands.
    void updatePublishedActions();

    // The title's point size for a column this wide.
    static double titlePointSize(int columnWidth);
    NoteBodyEdit *bodyEdit() const { return body_; }
    EditorFooter *footer() const { return footer_; }
    QLabel *placeholder() const { return placeholder_; }
    ImageSources *imageSources() const { return imageSources_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct NotesTestAccess;

    // Saves and lets go of the note; also run by the destructor.
    void leave();
    // The parts, for tests and shots.
    bool showsMissingNote() const;
    QWidget *editButton() const;

    void build();
    void applyTheme();
    // Set while applyTheme runs: the palettes it sets do not call it again.
    bool applyingTheme_ = false;
    void refreshMode();
    void refreshStored();
    void refreshToolbar();
    void fitTitleSize();
    void refreshRendered();
    void syncTitle();
    void syncBody();
    // Brings the body editor to the note's text, when it is behind.
    void fillBody();
    // The notice of a title or body too long to edit, and the fields with it.
    void refreshTooLong();
    // The notice alone, in the colours of the current appearance.
    void refreshTooLongNotice();
    void applyFocusToWidgets();
    void focusMoved(QWidget *now);
    enum class Sheet { polish, exporting, shareWarning, share };
    void presentSheet(Sheet which);
    void askTrashConfirmation();
    // The image and file sections, in NoteEditorAttachments.cpp.
    void buildAttachmentSections(QVBoxLayout *block);
    void refreshAttachments();
    // Delete on an image tile: the confirmation, then the removal.
    void askDeleteImage(const AttachmentMeta &meta);
    void presentImageRequest();

    std::unique_ptr<NoteEditorController> editor_;
    Options options_;
    bool left_ = false;
    bool syncingFocus_ = false;
    // Whether the body editor holds the note's text: it takes it only for
    // editing, so that a long note opens for reading without its editor's
    // document built.
    bool bodyFilled_ = false;
    Appearance themed_ = Appearance::light;
    bool themePending_ = false;

    QStackedWidget *screen_ = nullptr;
    QWidget *missing_ = nullptr;
    EditorHeader *header_ = nullptr;
    QWidget *trashBand_ = nullptr;
    QStackedWidget *modes_ = nullptr;
    double titleSize_ = 0;
    QWidget *editPage_ = nullptr;
    QVBoxLayout *editColumn_ = nullptr;
    // The editing column's frame, whose bottom margin keeps the body above the bar.
    QWidget *editFrame_ = nullptr;
    QScrollArea *readScroll_ = nullptr;
    QWidget *readPage_ = nullptr;
    QVBoxLayout *readColumn_ = nullptr;
    QWidget *headerBlock_ = nullptr;
    QLabel *meta_ = nullptr;
    NoteTitleField *title_ = nullptr;
    TagArea *tags_ = nullptr;
    NoteBodyEdit *body_ = nullptr;
    MarkdownBodyView *rendered_ = nullptr;
    QLabel *placeholder_ = nullptr;
    QVBoxLayout *tooLongSlot_ = nullptr;
    Callout *tooLongNotice_ = nullptr;
    StyledButton *editButton_ = nullptr;
    QWidget *bottomBar_ = nullptr;
    FormatToolbar *toolbar_ = nullptr;
    EditorFooter *footer_ = nullptr;
    QPointer<QWidget> confirmation_;
    QWidget *imageSection_ = nullptr;
    QScrollArea *imageScroll_ = nullptr;
    NoteImageGrid *imageGrid_ = nullptr;
    QPointer<ConfirmSheet> imageDelete_;
    QWidget *fileSection_ = nullptr;
    QScrollArea *fileScroll_ = nullptr;
    QVBoxLayout *fileColumn_ = nullptr;
    std::vector<NoteFileRow *> fileRows_;
    ImageSources *imageSources_ = nullptr;
    QStringList shownImageIDs_;
    QWidget *voiceSection_ = nullptr;
    QVBoxLayout *voiceColumn_ = nullptr;
    std::vector<QWidget *> voiceBars_;
    std::vector<AttachmentMeta> shownVoices_;
    bool voiceBarsDeletable_ = false;
    QWidget *recordingBar_ = nullptr;
    QMetaObject::Connection focusConnection_;
};

} // namespace pellum
