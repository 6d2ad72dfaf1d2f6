/*
 * Stacks the protected content and a scrolling gate page in one layout and switches between them.
 * The constructor starts on the gate; enter() brings the content forward, either on the gate
 * view's success or from showEvent(), and relock() goes back when the widget is hidden or the
 * context reports a new background epoch. The entered_ flag records which side is up, so repeated
 * calls to enter() have no further effect.
 */
#include "access/SectionGate.h"

#include "app/ui/WindowPalette.h"

#include "access/PasswordGateView.h"
#include "access/PasswordGateWidgets.h"
#include "app/model/UIState.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace pellum {

// The window background behind the gate, to every edge.
class PasswordsSectionGate::Page : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), windowPalette(this).panel);
    }
};

PasswordsSectionGate::PasswordsSectionGate(PasswordGateContext &context, UIState &ui, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , context_(&context)
    , ui_(&ui)
    , content_(content)
{
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    content_->setParent(this);
    stack_->addWidget(content_);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    stack_->addWidget(scroll_);
    connect(&context, &PasswordGateContext::backgroundEpochChanged, this, &PasswordsSectionGate::relock);
    showGate();
}

PasswordsSectionGate::~PasswordsSectionGate() = default;

void PasswordsSectionGate::showGate()
{
    auto *page = new Page;
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(24, 64, 24, 24);
    row->addStretch(1);
    auto *column = new QVBoxLayout;
    view_ = new PasswordGateView(*context_, reason(), false, page);
    view_->setMaximumWidth(400);
    connect(view_, &PasswordGateView::succeeded, this, &PasswordsSectionGate::enter);
    column->addWidget(view_);
    column->addStretch(1);
    // A stretch of 100 against 1 on each side gives the gate nearly all the width until it reaches
    // its maximum of 400; the side stretches then share the rest and centre it.
    row->addLayout(column, 100);
    row->addStretch(1);
    // setWidget() would delete the previous page at once. Taking it out first lets it go later
    // from the event loop, since it may still be handling an event.
    if (QWidget *old = scroll_->takeWidget())
        old->deleteLater();
    scroll_->setWidget(page);
    stack_->setCurrentWidget(scroll_);
}

void PasswordsSectionGate::enter()
{
    if (entered_)
        return;
    entered_ = true;
    stack_->setCurrentWidget(content_);
    if (ui_) {
        PasswordFormSession form = ui_->passwordForm();
        form.needsGate = false;
        ui_->setPasswordForm(form);
    }
}

void PasswordsSectionGate::relock()
{
    entered_ = false;
    if (ui_ && ui_->selectedPasswordID())
        ui_->setSelectedPasswordID(std::nullopt);
    if (context_)
        showGate(); // a fresh gate view each time
}

void PasswordsSectionGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // When nothing is required the gate view has no success to report: it
    // would wait for a change of the requirement that does not come.
    if (!event->spontaneous() && !entered_ && context_
        && context_->gate().requirement() == PasswordGate::Requirement::none())
        enter();
}

void PasswordsSectionGate::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and does not lock here;
    // a hide made by the application does.
    if (!event->spontaneous())
        relock();
}

} // namespace pellum
