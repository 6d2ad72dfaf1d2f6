/*
 * Drives a one-time-code import from picked bytes to stored codes. Input is parked in pending_,
 * goes through the gate if the host asks for one, is parsed, turned into a merge plan and, on
 * confirm, handed to the vault. State is changed by editing a copy and passing it to apply; the
 * parsed codes stay outside it in parsed_, because confirm needs them after the plan has been
 * shown. run_ ties a parse to the moment it began: startPending and resetRun both raise it, so
 * finishParse ignores an older result.
 */
#include "passwordio/OTPImportController.h"

#include "app/model/PasswordGate.h"
#include "passwordio/OTPImport.h"
#include "passwordio/OTPMerge.h"
#include "passwords/PasswordViewHost.h"
#include "passwords/PickedFile.h"
#include "platform/AssignIfChanged.h"
#include "platform/ThreadPools.h"
#include "vault/Vault.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace pellum {

namespace {

constexpr char16_t kUnreadable[] = u"Dosya okunamadı.";

// What a worker hands back: the result, or the text of its failure.
struct ParseOutcome {
    std::optional<OTPParseResult> result;
    std::optional<QString> failure;
};

ParseOutcome parseOffThread(const OTPImportController::Parser &parser, QByteArray bytes)
{
    ParseOutcome outcome;
    try {
        outcome.result = parser(bytes);
    } catch (const OTPImportError &error) {
        outcome.failure = error.text();
    } catch (const std::exception &) {
        // Any other failure of the readers (memory, the image decoder) is
        // a file that could not be read.
        outcome.failure = QString::fromUtf16(kUnreadable);
    }
    // Both handlers fall through to here, so the bytes are wiped after a failed parse as well as
    // after a good one.
    wipeAndClear(bytes);
    return outcome;
}

} // namespace

QString noCodeText(int skipped)
{
    QString text = QStringLiteral("Tek kullanımlık kod bulunamadı.");
    if (skipped >= 1)
        text += u' ' + QString::number(skipped) + QStringLiteral(" girdi atlandı.");
    return text;
}

OTPImportController::OTPImportController(PasswordViewHost &host, Parser parser, QObject *parent)
    : QObject(parent)
    , host_(host)
    , parser_(parser ? std::move(parser) : Parser([](const QByteArray &bytes) { return parseOTPImport(bytes); }))
{
    // A summary outlives the change of epoch; in the other steps the waiting input, the parsed
    // codes and the plan are dropped and the sheet is back at choosing.
    connect(&host_, &PasswordViewHost::backgroundEpochChanged, this, [this] {
        if (state_.step != Step::result)
            resetRun();
    });
}

// A parse still running is not waited for: the worker holds its own parser and bytes, and the
// watcher, a child of this object, goes with it, so finishParse is not called afterwards.
OTPImportController::~OTPImportController()
{
    dropParsed();
    if (pending_)
        if (auto *bytes = std::get_if<QByteArray>(&*pending_))
            wipeAndClear(*bytes);
}

void OTPImportController::apply(State next)
{
    assignIfChanged(state_, std::move(next), this, &OTPImportController::changed);
}

void OTPImportController::dropParsed()
{
    parsed_.reset();
}

void OTPImportController::filePickFailed()
{
    State next = state_;
    next.error = QString::fromUtf16(kUnreadable);
    apply(std::move(next));
}

void OTPImportController::fileImported(const QString &path)
{
    PickedFile file = readPickedFile(path, kMaxFileBytes);
    if (file.status != PickedFile::Status::read) {
        // A refused file leaves the step, the origin and any input waiting in pending_ as they
        // were.
        State next = state_;
        if (file.status == PickedFile::Status::unreadable)
            next.error = QString::fromUtf16(kUnreadable);
        else
            // Said before anything is read: an image by its own limit, any
            // other file by the limit of text files.
            next.error = OTPImportError(isImageData(file.bytes) ? OTPImportError::Kind::imageTooLarge
                                                                : OTPImportError::Kind::tooLarge)
                             .text();
        wipeAndClear(file.bytes);
        apply(std::move(next));
        return;
    }
    Origin origin;
    origin.kind = Origin::Kind::file;
    origin.path = path;
    receive(Input(std::move(file.bytes)), std::move(origin));
}

void OTPImportController::receive(Input input, Origin origin)
{
    if (pending_)
        if (auto *bytes = std::get_if<QByteArray>(&*pending_))
            wipeAndClear(*bytes);
    pending_ = std::move(input);
    State next = state_;
    next.error.reset();
    next.origin = std::move(origin);
    if (host_.gate().requirement() != PasswordGate::Requirement::none()) {
        next.step = Step::gate;
        apply(std::move(next));
        return;
    }
    apply(std::move(next));
    startPending();
}

void OTPImportController::startPending()
{
    if (!pending_)
        return;
    // pending_ is emptied before anything is signalled, so a second success of the gate finds
    // nothing to start.
    Input input = std::move(*pending_);
    pending_.reset();
    State next = state_;
    next.step = Step::choose;
    next.busy = true;
    apply(std::move(next));
    // Say run_ was 4: this parse gets 5. A cancel makes run_ 6, and the result that comes back
    // with 5 is dropped by finishParse.
    const qint64 token = ++run_;

    if (auto *text = std::get_if<QString>(&input)) {
        try {
            finishParse(token, parseOTPText(*text), std::nullopt);
        } catch (const OTPImportError &error) {
            finishParse(token, std::nullopt, error.text());
        }
        return;
    }
    // The worker owns the bytes and the parser; its result is handed back
    // to this thread and dropped there when the run is no longer current.
    auto *watcher = new QFutureWatcher<ParseOutcome>(this);
    // Connected before setFuture, as a future that finishes early could otherwise signal before
    // anyone listens.
    connect(watcher, &QFutureWatcher<ParseOutcome>::finished, this, [this, watcher, token] {
        ParseOutcome outcome = watcher->result();
        watcher->deleteLater();
        finishParse(token, std::move(outcome.result), std::move(outcome.failure));
    });
    watcher->setFuture(QtConcurrent::run(platform::jobPool(),
        [parser = parser_, bytes = std::move(std::get<QByteArray>(input))]() mutable {
            return parseOffThread(parser, std::move(bytes));
        }));
}

void OTPImportController::finishParse(
    qint64 token, std::optional<OTPParseResult> result, std::optional<QString> failure)
{
    if (token != run_)
        return;
    State next = state_;
    next.busy = false;
    if (failure) {
        next.error = std::move(failure);
    } else if (result) {
        Vault *vault = host_.vault();
        // With the vault closed meanwhile there is nothing to preview
        // against, and nothing changes.
        if (vault && result->codes.empty()) {
            next.error = noCodeText(result->skipped);
        } else if (vault) {
            // The plan is made from result before result is moved into parsed_; the other order
            // would plan from a moved-from value.
            next.plan = makeOTPMergePlan(result->codes, result->skipped, vault->storedPasswords());
            next.step = Step::preview;
            dropParsed();
            parsed_ = std::move(result);
        }
    }
    apply(std::move(next));
}

// With the step at result the summary, its batch and the origin stay, and the plan and the parsed
// codes go; this is how confirm cleans up. From any other step it leads back to choosing.
void OTPImportController::resetRun()
{
    ++run_;
    if (pending_)
        if (auto *bytes = std::get_if<QByteArray>(&*pending_))
            wipeAndClear(*bytes);
    pending_.reset();
    dropParsed();
    State next = state_;
    next.busy = false;
    next.plan.reset();
    if (next.step != Step::result)
        next.step = Step::choose;
    apply(std::move(next));
}

void OTPImportController::confirm()
{
    Vault *vault = host_.vault();
    if (!vault || !parsed_)
        return;
    OTPMergeResult result;
    try {
        result = vault->addImportedCodes(*parsed_, otpImporter());
    } catch (const std::exception &) {
        // The vault could not store the codes: the preview stays and can be
        // confirmed again.
        State next = state_;
        next.error = QStringLiteral("Kaydedilemedi.");
        apply(std::move(next));
        return;
    }
    State next = state_;
    next.outcome = result;
    next.batch = parsed_->batch;
    next.error.reset();
    // A trash mark left from an earlier file would make moveFileToTrash return at once for this
    // one.
    next.trashed = false;
    next.trashError.reset();
    next.step = Step::result;
    apply(std::move(next));
    // The step has to be result by now: from preview, resetRun would go back to choosing. It also
    // empties parsed_, so the batch is copied above.
    resetRun();
}

void OTPImportController::moveFileToTrash()
{
    if (state_.origin.kind != Origin::Kind::file || state_.trashed)
        return;
    State next = state_;
    if (host_.moveFileToTrash(state_.origin.path)) {
        next.trashed = true;
        next.trashError.reset();
    } else {
        next.trashError = QStringLiteral("Dosya taşınamadı. Lütfen elle sil: ") + QFileInfo(state_.origin.path).fileName();
    }
    apply(std::move(next));
}

// The origin and the trash fields keep their old values here; the next file replaces the origin in
// receive, and confirm resets the trash fields.
void OTPImportController::scanNextCode()
{
    State next = state_;
    next.batch.reset();
    next.outcome.reset();
    next.step = Step::choose;
    apply(std::move(next));
}

} // namespace pellum
