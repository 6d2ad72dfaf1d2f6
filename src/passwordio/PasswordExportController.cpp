/*
 * Carries a password export from the typed master password to the written file. startExport builds
 * the CSV, built holds it and asks for a destination, and destinationChosen hands it to a worker
 * that writes and wipes it. The two coroutines hold the controller only through a QPointer,
 * because it can be destroyed while they wait. State::busy covers the build and the write,
 * State::panelOpen the time between, and closed_ cuts off what arrives after the sheet has gone.
 */
#include "passwordio/PasswordExportController.h"

#include "app/model/AppModelWorker.h"
#include "passwords/PasswordViewHost.h"
#include "platform/AssignIfChanged.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <utility>

namespace pellum {

namespace {

// Runs the build and hands its end to the controller, if it is still there.
QCoro::Task<void> runBuild(QPointer<PasswordExportController> controller, QCoro::Task<PasswordCSV> task,
    std::function<void(PasswordExportController &, PasswordCSV)> onBuilt,
    std::function<void(PasswordExportController &, QString)> onFailed)
{
    std::optional<PasswordCSV> csv;
    QString failure;
    try {
        PasswordCSV value = co_await task;
        csv.emplace(std::move(value));
    } catch (const PasswordExportError &error) {
        failure = error.text();
    } catch (const std::exception &) {
        // The check or the build failed in a way of its own (memory, the
        // worker pool): the export did not happen.
        failure = QStringLiteral("Dışa aktarılamadı.");
    }
    // With no controller left to hold it, the plaintext is wiped here.
    if (!controller) {
        if (csv)
            csv->wipe();
        co_return;
    }
    if (csv)
        onBuilt(*controller, std::move(*csv));
    else
        onFailed(*controller, failure);
}

const QString kWriteFailedText = QStringLiteral("Dosya kaydedilemedi.");

// Writes the file and hands the end to the controller; a failure is shown
// even when the sheet, and the controller with it, is gone by then.
QCoro::Task<void> runWrite(QPointer<PasswordExportController> controller, PasswordCSV csv, QString destination,
    PasswordExportController::Writer write,
    std::function<void(const QString &, double)> toast, std::function<void(PasswordExportController &, bool)> onWritten)
{
    // The worker owns the CSV and has copies of the path and the writer, so it touches nothing of
    // the controller. Both ways out wipe the bytes.
    auto writing = detail::offThread([csv = std::move(csv), destination, write]() mutable {
        try {
            write(csv.data, destination);
            csv.wipe();
            return true;
        } catch (const std::exception &) {
            // Shown as the toast "Dosya kaydedilemedi."; the writer's own
            // text is not for the user.
            csv.wipe();
            return false;
        }
    });
    const bool ok = co_await writing;
    if (controller)
        onWritten(*controller, ok);
    else if (!ok && toast)
        toast(kWriteFailedText, 1.8);
}

} // namespace

PasswordExportController::PasswordExportController(PasswordViewHost &host, Environment environment, QObject *parent)
    : QObject(parent)
    , host_(host)
    , environment_(std::move(environment))
{
    // An open save panel keeps the sheet: the signal is then ignored and the panel's answer
    // decides.
    connect(&host_, &PasswordViewHost::backgroundEpochChanged, this, [this] {
        if (!closed_ && !state_.panelOpen)
            Q_EMIT closeRequested();
    });
    // droppedCodeCount reads the vault and is not part of State, so viewers must be told even
    // though the state stays equal.
    connect(&host_, &PasswordViewHost::vaultChanged, this, [this] { Q_EMIT changed(); });
}

PasswordExportController::~PasswordExportController()
{
    if (pending_)
        pending_->wipe();
}

// The only place that writes state_. Callers edit a copy and hand it over whole, so flags that
// belong together change under one signal.
void PasswordExportController::apply(State next)
{
    assignIfChanged(state_, std::move(next), this, &PasswordExportController::changed);
}

// An entry with a code but no password is not counted; it needs both.
int PasswordExportController::droppedCodeCount() const
{
    const Vault *vault = host_.vault();
    if (!vault)
        return 0;
    int count = 0;
    for (const PasswordEntry &entry : vault->activePasswords())
        if (!entry.payload.password.isEmpty() && !entry.payload.otpauth.isEmpty())
            ++count;
    return count;
}

QString PasswordExportController::suggestedFileName() const
{
    return passwordExportFileName(environment_.now(), environment_.zone);
}

void PasswordExportController::setFormat(PasswordCSVFormat format)
{
    if (state_.busy || closed_)
        return;
    State next = state_;
    next.format = format;
    apply(std::move(next));
}

void PasswordExportController::startExport(QString masterPassword)
{
    if (masterPassword.isEmpty() || state_.busy || state_.panelOpen || closed_ || !environment_.build)
        return;
    State next = state_;
    next.busy = true;
    next.error.reset();
    apply(std::move(next));
    // Busy is already set, so a second start during the build is refused.
    QCoro::Task<PasswordCSV> task = environment_.build(std::move(masterPassword), state_.format);
    // QCoro tasks start at once and run on after the returned Task is dropped, so nothing needs to
    // keep it.
    runBuild(
        this, std::move(task), [](PasswordExportController &c, PasswordCSV csv) { c.built(std::move(csv)); },
        [](PasswordExportController &c, QString text) { c.buildFailed(text); });
}

void PasswordExportController::built(PasswordCSV csv)
{
    if (closed_) {
        // The sheet closed while the file was prepared: no panel, nothing
        // written, nothing kept.
        csv.wipe();
        return;
    }
    if (pending_)
        pending_->wipe();
    pending_ = std::move(csv);
    State next = state_;
    next.busy = false;
    next.panelOpen = true;
    // panelOpen must be set before the signal: an answer that comes while it is false is ignored.
    apply(std::move(next));
    Q_EMIT destinationNeeded(suggestedFileName());
}

// The sheet stays open with the error, and a new attempt can start.
void PasswordExportController::buildFailed(const QString &text)
{
    if (closed_)
        return;
    State next = state_;
    next.busy = false;
    next.error = text;
    apply(std::move(next));
}

void PasswordExportController::destinationChosen(const QString &path)
{
    if (!state_.panelOpen)
        return;
    // A moved-from optional still counts as filled, hence the reset.
    std::optional<PasswordCSV> csv = std::move(pending_);
    pending_.reset();
    State next = state_;
    next.panelOpen = false;
    if (closed_ || !csv || path.isEmpty()) {
        if (csv)
            csv->wipe();
        apply(std::move(next));
        if (!closed_)
            Q_EMIT closeRequested();
        return;
    }
    // busy rises in the same step in which panelOpen falls, so no listener sees a moment in which
    // a new export could start.
    next.busy = true;
    apply(std::move(next));
    // The counts are read before the CSV is moved into the writer; written shows this text only on
    // success.
    summary_ = passwordExportSummary(csv->written, csv->skipped, csv->droppedOTP);
    runWrite(this, std::move(*csv), path, environment_.write, environment_.toast,
        [](PasswordExportController &c, bool ok) { c.written(ok); });
}

void PasswordExportController::destinationCancelled()
{
    if (!state_.panelOpen)
        return;
    if (pending_)
        pending_->wipe();
    pending_.reset();
    State next = state_;
    next.panelOpen = false;
    apply(std::move(next));
    if (!closed_)
        Q_EMIT closeRequested();
}

// Success leaves the sheet open on its summary; a failure shows the toast and closes it.
void PasswordExportController::written(bool ok)
{
    State next = state_;
    next.busy = false;
    if (ok)
        next.finished = summary_;
    apply(std::move(next));
    if (ok)
        return;
    // Reported also when the sheet closed while the file was written.
    if (environment_.toast)
        environment_.toast(kWriteFailedText, 1.8);
    if (!closed_)
        Q_EMIT closeRequested();
}

void PasswordExportController::disappear()
{
    if (closed_)
        return;
    // Set first, and panelOpen is cleared before the cancel signal, so the panel's own cancel
    // answer finds nothing to do and requests no second close. Later calls return at once.
    closed_ = true;
    if (pending_)
        pending_->wipe();
    pending_.reset();
    if (state_.panelOpen) {
        State next = state_;
        next.panelOpen = false;
        apply(std::move(next));
        Q_EMIT panelCancelRequested();
    }
    environment_.files.clear();
}

} // namespace pellum
