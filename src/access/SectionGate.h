#pragma once

// Keeps a whole section hidden behind the gate: until the user passes it, a
// scrolling page with the gate view (no cancel) stands in for the content.
// Inside the gate's grace window (nothing is required) the section opens as
// soon as it is shown. It closes again when it leaves the screen or the
// application goes to the background, and closing clears the selected
// password entry.

#include "access/PasswordGateContext.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QStackedLayout;

namespace pellum {

class PasswordGateView;
class UIState;

class PasswordsSectionGate : public QWidget {
    Q_OBJECT

public:
    static QString reason() { return QStringLiteral("Parolalarını görmek için kimliğini doğrula."); }

    // Takes ownership of the content.
    PasswordsSectionGate(PasswordGateContext &context, UIState &ui, QWidget *content, QWidget *parent = nullptr);
    ~PasswordsSectionGate() override;

    QWidget *content() const { return content_; }

    void enter();
    void relock();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend struct AccessTestAccess;

    class Page;

    void showGate();

    QPointer<PasswordGateContext> context_;
    QPointer<UIState> ui_;
    QWidget *content_ = nullptr;
    QStackedLayout *stack_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    PasswordGateView *view_ = nullptr;
    bool entered_ = false;
};

} // namespace pellum
