#pragma once

// The painted pieces of the sidebar: a scope or notebook row (which also
// takes dropped notes), a tag chip, the search-or-command field and the
// sync row. They take their colours from the palette when they paint.
// Texts are drawn as plain text.

#include "mainwindow/SidebarLogic.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace pellum {

class StyledButton;

class ScopeRowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ScopeRowButton(QWidget *parent = nullptr);

    const ScopeRow &row() const { return row_; }
    void setRow(const ScopeRow &row);

    // Notebook rows take dropped texts: the handler says whether the drop
    // was accepted; `targeted` follows the drag entering and leaving.
    std::function<bool(const QStringList &texts)> onDrop;
    std::function<void(bool targeted)> onTargeted;
    void setDropOutline(bool on);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend struct MainWindowTestAccess;

    ScopeRow row_;
    bool dropOutline_ = false;
};

class TagChipButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TagChipButton(QWidget *parent = nullptr);
    void setTag(const QString &name, bool selected);
    const QString &tag() const { return tag_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    friend struct MainWindowTestAccess;

    // "#" and the tag, as shown.
    QString label() const;

    QString tag_;
    bool selected_ = false;
};

// A button that looks like a search field; it only opens the palette.
class SearchCommandButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SearchCommandButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
};

// The sync state in the sidebar's footer. A click anywhere but on the
// settings button asks for what the row leads to now: a sync, the settings
// window (after the session ended), or nothing (a device-only vault).
class SyncRowWidget : public QWidget {
    Q_OBJECT
public:
    enum class Tap { sync, settings, none };

    explicit SyncRowWidget(QWidget *parent = nullptr);
    void setState(const SyncRowLook &look, const QString &caption);
    // What a click leads to, with the tooltip that says so.
    void setTap(Tap tap);
    const SyncRowLook &look() const { return look_; }
    QSize sizeHint() const override;
    // The status text as drawn in the row's width: one line, or two when
    // one does not hold it (the second ends in "…" when even two do not).
    QStringList statusLines() const;

Q_SIGNALS:
    void syncRequested();
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend struct MainWindowTestAccess;

    // The room the texts have beside the tile and the settings button.
    double textWidth() const;
    void fitHeight();

    SyncRowLook look_;
    QString caption_;
    Tap tap_ = Tap::sync;
    QColor iconColour_;
    StyledButton *settings_;
};

} // namespace pellum
