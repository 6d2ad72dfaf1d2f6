#pragma once

// The detail column of the main window: a placeholder, the note editor, the
// password detail or the shared-note editor, chosen from the view state and
// made anew for every other id. While focus mode leaves it alone in the
// window it carries a small button that brings the other columns back.

#include "app/ui/Theme.h"
#include "mainwindow/ColumnChoice.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace pellum {

class StyledButton;

// The system's empty state: a symbol above a title and a one-line
// description, centred on the surface colour.
class PlaceholderView : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderView(Placeholder placeholder, QWidget *parent = nullptr);
    const Placeholder &placeholder() const { return placeholder_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Placeholder placeholder_;
};

class DetailColumn : public QWidget {
    Q_OBJECT
public:
    // Makes the view for a choice that is no placeholder; none leaves a plain
    // placeholder standing in for a view that is not part of this build.
    using ViewFactory = std::function<QWidget *(const DetailChoice &choice, QWidget *parent)>;

    explicit DetailColumn(ViewFactory factory, QWidget *parent = nullptr);

    // Replaces the view when the kind or the id changed; the same id keeps
    // its view (and its state).
    void show(const DetailChoice &choice);

    // The view shown, none while a placeholder stands.
    QWidget *view() const { return view_; }

    // The button that shows the hidden columns.
    void setAlone(bool alone);

Q_SIGNALS:
    void showColumnsRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct MainWindowTestAccess;

    void placeButton();

    ViewFactory factory_;
    DetailChoice choice_;
    bool hasChoice_ = false;
    QPointer<QWidget> view_;
    StyledButton *showColumns_ = nullptr;
    std::optional<Appearance> applied_;
};

} // namespace pellum
