/*
 * Shows the gate view in a sheet and turns its outcome into a single signal, succeeded or
 * cancelled. The host follows the request in UIState: a new id opens a sheet, an empty request
 * closes it, and the sheet's outcome clears the request, which comes back through requestChanged()
 * to do the closing. A success also schedules the request's action. showGateSheet() leaves UIState
 * out and passes the outcome straight to its callbacks.
 */
#include "access/GateSheet.h"

#include "access/PasswordGateView.h"
#include "access/PasswordGateWidgets.h"
#include "app/model/AppModel.h"
#include "app/model/UIState.h"
#include "app/ui/StyledButton.h"
#include "app/ui/WindowPalette.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace pellum {

GateSheet::GateSheet(PasswordGateContext &context, const QString &reason, QWidget *parent)
    : Sheet(parent)
{
    setSheetWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    view_ = new PasswordGateView(context, reason, true, this);
    column->addWidget(view_);
    // Titled as the gate is, "Doğrulama gerekli" or what its step asks.
    setWindowTitle(view_->title());
    setAccessibleName(view_->title());
    connect(view_, &PasswordGateView::titleChanged, this, &QWidget::setWindowTitle);
    connect(view_, &PasswordGateView::succeeded, this, [this] {
        // finished_ is shared with reject(), so the first outcome wins: closing the sheet after a
        // success emits no cancelled().
        if (finished_)
            return;
        finished_ = true;
        Q_EMIT succeeded();
    });
    connect(view_, &PasswordGateView::cancelled, this, &GateSheet::reject);
}

GateSheet::~GateSheet() = default;

void GateSheet::reject()
{
    if (!finished_) {
        // Set before the signal, because a receiver may close the sheet again from its slot.
        finished_ = true;
        Q_EMIT cancelled();
    }
    Sheet::reject();
}

void GateSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), windowPalette(this).surface);
}

// ---- Host ---------------------------------------------------------------------

GateSheetHost::GateSheetHost(QWidget *window, UIState &ui, AppModel &app)
    : GateSheetHost(window, ui, *new AppGateContext(app), {})
{
    // The delegated constructor only borrows the context through context_. Ownership is taken
    // here, so the context goes with the host.
    ownedContext_.reset(context_.data());
}

GateSheetHost::GateSheetHost(QWidget *window, UIState &ui, PasswordGateContext &context, Scheduler schedule)
    : QObject(window)
    , window_(window)
    , ui_(&ui)
    , context_(&context)
    , schedule_(std::move(schedule))
{
    if (!schedule_) {
        schedule_ = [](std::chrono::milliseconds delay, std::function<void()> run) {
            QTimer::singleShot(delay, Qt::PreciseTimer, qApp, std::move(run));
        };
    }
    connect(&ui, &UIState::gateRequestChanged, this, &GateSheetHost::requestChanged);
    // A request set before the host existed raised no signal here, so it is picked up by hand.
    requestChanged();
}

GateSheetHost::~GateSheetHost()
{
    closeSheet();
}

void GateSheetHost::requestChanged()
{
    if (!ui_ || !context_)
        return;
    const std::optional<GateRequest> &request = ui_->gateRequest();
    if (!request) {
        closeSheet();
        return;
    }
    if (sheet_ && request->id == shownID_)
        return;
    closeSheet();
    // Must follow closeSheet(), which resets the id.
    shownID_ = request->id;
    const GateRequest shown = *request;
    auto *sheet = new GateSheet(*context_, shown.reason, window_);
    sheet_ = sheet;
    connect(sheet, &GateSheet::succeeded, this, [this, shown] { succeed(shown); });
    connect(sheet, &GateSheet::cancelled, this, [this, id = shown.id] { cancel(id); });
    sheet->open();
}

void GateSheetHost::closeSheet()
{
    if (GateSheet *sheet = sheet_.data()) {
        sheet_ = nullptr;
        // Cut off before hiding, so nothing the old sheet still emits reaches the host. Deletion
        // is deferred because this can run inside the sheet's own signal: reject() emits
        // cancelled() and then still calls Sheet::reject().
        sheet->disconnect(this);
        sheet->hide();
        sheet->deleteLater();
    }
    shownID_ = QUuid();
}

void GateSheetHost::succeed(const GateRequest &request)
{
    if (!ui_ || !ui_->gateRequest() || ui_->gateRequest()->id != request.id)
        return;
    ui_->setGateRequest(std::nullopt);
    QPointer<PasswordGateContext> context = context_;
    std::function<void()> action = request.action;
    // Not tied to the sheet: it runs after the sheet has gone.
    schedule_(kActionDelay, [context, action] {
        // Checked when the delay ends: a context destroyed or locked within the 350 ms drops the
        // action.
        if (context && context->isUnlocked() && action)
            action();
    });
}

void GateSheetHost::cancel(const QUuid &id)
{
    if (ui_ && ui_->gateRequest() && ui_->gateRequest()->id == id)
        ui_->setGateRequest(std::nullopt);
}

GateSheet *showGateSheet(AppModel &app, const QString &reason, QWidget *parent, std::function<void()> onSuccess,
    std::function<void()> onCancel)
{
    auto *context = new AppGateContext(app);
    auto *sheet = new GateSheet(*context, reason, parent);
    // The sheet's constructor needs the context first; parented afterwards, it is deleted with the
    // sheet.
    context->setParent(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(sheet, &GateSheet::succeeded, sheet, [sheet, onSuccess] {
        // hide() does not close the sheet, so WA_DeleteOnClose does not act on this path and
        // deleteLater() is needed.
        sheet->hide();
        sheet->deleteLater();
        if (onSuccess)
            onSuccess();
    });
    QObject::connect(sheet, &GateSheet::cancelled, sheet, [onCancel] {
        if (onCancel)
            onCancel();
    });
    sheet->open();
    return sheet;
}

} // namespace pellum
