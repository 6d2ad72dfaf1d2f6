#pragma once

// Sticky-note windows: one small frameless window per note that shows the
// note read-only on a paper-coloured background, follows every change of the
// note while the vault is open, can be kept above ordinary windows, brings
// the main window forward, and closes itself when its note goes away. While
// the vault is locked it keeps its place and shows only "Pellum" and the
// locked text; when the vault opens again it shows the note, or closes when
// the note is gone or in the trash.
//
// The window is moved by dragging its header or empty background and
// resized from its edges; "keep on top" is a per-note setting in the user
// defaults ("sticker.ontop." + note id). A window registers its note id in
// the application's StickerRegistry when it comes on screen (at most 50) and
// removes it when it closes; minimising hides it without unregistering.

#include "app/ui/Theme.h"
#include "vault/NotePayload.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace pellum {

class AppModel;
class MarkdownBodyView;
class StickerWindowChrome;
class SymbolButton;
class UIState;
class Vault;

// The three colours of a sticky note in one appearance.
struct StickerColours {
    QColor paper; // the window's background
    QColor ink; // every text and symbol
    QColor band; // the header band

    static const StickerColours &of(Appearance appearance);
};

class StickerWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 200;
    static constexpr int kMinimumHeight = 140;
    static constexpr int kDefaultWidth = 320;
    static constexpr int kDefaultHeight = 300;

    // openMainWindow opens a new main window when none is there to raise.
    StickerWindow(AppModel &app, const QString &noteID, StickerWindowChrome &chrome,
        std::function<void()> openMainWindow = {}, QWidget *parent = nullptr);
    ~StickerWindow() override;

    static QString onTopKey(const QString &noteID);

    const QString &noteID() const { return noteID_; }
    // What the window shows; none: the locked state.
    const std::optional<NotePayload> &shown() const { return shown_; }
    bool onTop() const;

    // The payload to show now: none without a vault, for a missing note and
    // for a note in the trash.
    std::optional<NotePayload> currentPayload() const;
    // Brings the window in line with the vault; closes it when its note is
    // gone.
    void refresh();
    // The main-window button.
    void showMainWindow();

Q_SIGNALS:
    void closed(const QString &noteID);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct NotesTestAccess;

    // The header's title: "Pellum" while nothing is shown, else the note's
    // title or "Adsız not".
    QString titleText() const;
    void toggleOnTop();
    // Empties the window, forgets its on-top setting and closes it.
    void closeSticker();

    void attachVault();
    void vaultNotesChanged();
    void phaseChanged();
    void display(const std::optional<NotePayload> &payload);
    void applyWindowSettings();
    void applyColours();
    // The edges of the window near a point in window coordinates.
    Qt::Edges edgesAt(const QPoint &pos) const;
    // Starts moving or resizing from a press; false when the window system
    // cannot.
    bool startDrag(const QPoint &windowPos);

    AppModel &app_;
    const QString noteID_;
    StickerWindowChrome &chrome_;
    std::function<void()> openMainWindow_;
    std::optional<NotePayload> shown_;
    // The last currentPayload seen, to react to its changes only.
    std::optional<NotePayload> lastCurrent_;
    QPointer<Vault> vault_;
    bool appeared_ = false;
    bool closing_ = false;
    bool registered_ = false;
    std::optional<Appearance> coloured_;

    QWidget *band_;
    QLabel *title_;
    SymbolButton *pin_;
    SymbolButton *main_;
    SymbolButton *close_;
    QStackedLayout *content_;
    QWidget *lockedPage_;
    QLabel *locked_;
    QWidget *bodyPage_;
    MarkdownBodyView *body_;
};

// The sticky-note windows of the application, at most one per note id.
class StickerWindowGroup : public QObject {
    Q_OBJECT
public:
    StickerWindowGroup(AppModel &app, StickerWindowChrome &chrome, std::function<void()> openMainWindow = {},
        QObject *parent = nullptr);
    ~StickerWindowGroup() override;

    // Shows the note's window, or brings it forward when it is open.
    StickerWindow *open(const QString &noteID);
    // Places a new window before it is first shown (on the main window).
    void setPlaceWindow(std::function<void(QWidget *)> place) { place_ = std::move(place); }

private:
    friend struct NotesTestAccess;

    StickerWindow *window(const QString &noteID) const;

    AppModel &app_;
    StickerWindowChrome &chrome_;
    std::function<void()> openMainWindow_;
    std::function<void(QWidget *)> place_;
    QHash<QString, QPointer<StickerWindow>> windows_;
};

// "Masaüstüne yapıştır": opens the note's sticky note unless 50 others are
// open, in which case it shows "En çok 50 sticker." for 1.8 seconds.
bool openSticker(StickerWindowGroup &group, AppModel &app, UIState &ui, const QString &noteID);

} // namespace pellum
