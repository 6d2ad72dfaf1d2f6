#pragma once

// The command palette overlay of the main window: a dimmed backdrop over the
// whole window and a floating panel with the search field, the result list
// and the key hints. Create it as a child of the main window's root widget;
// it covers its parent, follows the parent's size, and shows and hides itself
// as UIState::showPalette says (keyboard focus goes to its search field, and
// back to where it was when the palette closes). The search field keeps Up,
// Down, Escape and Tab to the palette; the highlighted row is kept in view
// and the panel within the window.

#include "app/ui/Theme.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLineEdit;
class QScrollArea;

namespace pellum {

class AppModel;
class CommandPaletteController;
class CommandPaletteHost;
class PaletteRowList;
class UIState;

class CommandPalette : public QWidget {
    Q_OBJECT

public:
    // For the application: the palette reads the model (vault, password
    // gate, account, lock, sync) and writes the theme setting into the
    // model's defaults. Both must outlive the palette.
    CommandPalette(AppModel &app, UIState &ui, QWidget *parent);
    // With a host of the caller's; it must outlive the palette.
    CommandPalette(UIState &ui, CommandPaletteHost &host, QWidget *parent);
    ~CommandPalette() override;

    // Black at this opacity over the window: stronger in the dark appearance.
    static double backdropOpacity(Appearance appearance);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend struct MainWindowTestAccess;

    CommandPaletteController &controller() const { return *controller_; }

    void build();
    void follow();
    void placePanel();
    void sizeResults();
    // Scrolls the highlighted row into view.
    void revealHighlight();
    void readAppearance();

    std::unique_ptr<CommandPaletteHost> ownHost_;
    std::unique_ptr<CommandPaletteController> controller_;
    QWidget *panel_ = nullptr;
    QLineEdit *field_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    PaletteRowList *list_ = nullptr;
    QPointer<QWidget> focusBefore_;
};

} // namespace pellum
