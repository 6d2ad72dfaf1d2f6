#pragma once

#include <QLineEdit>

#include <functional>

class QContextMenuEvent;
class QEvent;
class QKeyEvent;

namespace pellum {

// A text field that holds a secret (a password, a one-time code's key).
// Every copy of its text — the copy and cut keys, its context menu, the
// menu bar's Cut and Copy — goes through `copySecret`, which puts it on the
// clipboard marked and timed, never through QLineEdit's own plain copy; a
// hidden text is not copied at all. Its selection never becomes the X11
// primary selection: the field lets go of it within the very event that
// took it, before any other program can ask for it.
class SecretLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit SecretLineEdit(std::function<void(const QString &)> copySecret, QWidget *parent = nullptr);

public Q_SLOTS:
    // These hide QLineEdit's slots of the same name, which the menu bar's
    // commands call by name.
    void copy();
    void cut();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The selected text, when there is one that may be copied.
    QString copyableText() const;
    void releasePrimarySelection();

    std::function<void(const QString &)> copySecret_;
};

} // namespace pellum
