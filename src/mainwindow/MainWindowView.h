#pragma once

// The content of the main window while the vault is unlocked: a splitter of
// three columns (sidebar, the middle column chosen by scope, the detail
// column), focus mode that leaves the detail column alone, and the
// overlays above the columns: the command palette and the toast. It opens
// the quick-capture sheet and the sheets of the feature subsystems
// (FeatureSheets) when their flags turn true, and clears each flag when its
// sheet closes. It owns no data; what it changes are fields of the view
// state.
//
// Create it with the model and the view state (both outlive it) as the
// central content of the main window: new MainWindowView(app, ui, parent).

#include "app/model/FeatureSheets.h"
#include "mainwindow/ColumnChoice.h"
#include "vault/DateTexts.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

class QDialog;
class QSplitter;

namespace pellum {

class AppModel;
class DetailColumn;
class PasswordGateContext;
class PasswordViewHost;
class Sidebar;
class UIState;
class Vault;

class MainWindowView : public QWidget {
    Q_OBJECT
public:
    // all: sidebar, middle and detail; detailOnly: focus mode's.
    enum class Columns { all, detailOnly };

    MainWindowView(AppModel &app, UIState &ui, QWidget *parent = nullptr);
    ~MainWindowView() override;

    // The calendar of the "Bugün" scope and the sync caption.
    void setDateContext(DateContext context);
    // Opens or raises a note's sticky-note window (the editor's "Masaüstüne
    // yapıştır"); editors made from now on use it.
    void setStickerOpener(std::function<void(const QString &noteID)> open) { openSticker_ = std::move(open); }

    // Where notes made by the PDF and Word imports go, and how the one made
    // is opened.
    ImportDestination importDestination() const;
    void openCreatedNote(const QString &noteID);

    static constexpr int kFadeMilliseconds = 120;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend struct MainWindowTestAccess;

    // A change made with the window's own controls (the button that shows
    // the hidden columns): leaving detail-only ends focus mode.
    void setColumnsByUser(Columns columns);
    // The sheet open for a flag of the view state, if any.
    QDialog *sheet(FeatureSheets::Sheet sheet) const;

    void watchVault();
    void chooseMiddle();
    void chooseDetail();
    void setColumns(Columns columns);
    // After the palette closed with the focus nowhere (what had it is gone).
    void focusAfterPalette();
    // The list column's control that takes the keyboard when the window
    // gives it to the list, if one is shown.
    QWidget *listFocus() const;
    // A shared note's pane hands over to a note of the vault (the share
    // ended, a copy made, a conflict copy): the note opens, and when the
    // keyboard was in the pane it goes on in the note's title.
    void openNoteFromShare(const QString &noteID);
    void followToast();
    void followQuickCapture();
    void followSheet(FeatureSheets::Sheet sheet);
    void placeOverlays();
    QWidget *makeDetailView(const DetailChoice &choice, QWidget *parent);
    QWidget *makeMiddle(MiddleColumn kind);

    AppModel &app_;
    UIState &ui_;
    DateContext context_;
    std::function<void(const QString &)> openSticker_;
    Columns columns_ = Columns::all;
    bool sized_ = false;
    MiddleColumn middleKind_ = MiddleColumn::notes;
    bool hasMiddle_ = false;
    QPointer<Vault> watched_;
    QMetaObject::Connection vaultConnection_;
    std::unique_ptr<PasswordGateContext> gateContext_;
    PasswordViewHost *passwordHost_ = nullptr;

    QSplitter *splitter_ = nullptr;
    Sidebar *sidebar_ = nullptr;
    QWidget *middleHolder_ = nullptr;
    QPointer<QWidget> middle_;
    DetailColumn *detail_ = nullptr;
    QPointer<QWidget> toast_;
    QPointer<QWidget> palette_;
    QPointer<QWidget> quickCapture_;
    std::array<QPointer<QDialog>, std::size(FeatureSheets::kAll)> sheets_;
};

} // namespace pellum
