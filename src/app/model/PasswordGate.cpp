/*
 * Decides what an access to passwords needs and runs the PIN, biometric and master-password steps
 * that change the answer. The fields mirror records in the secure store, and requirement() is
 * computed from those fields, the clock and the availability of biometrics. Hashing and prompts
 * are awaited, so after each wait a guarded pointer tells whether the gate still exists before a
 * member is touched. Setters only note a change in pending_; an operation calls publish() once its
 * fields agree, so observers don't see a half-made state.
 */
#include "app/model/PasswordGate.h"

#include "app/model/PINRecord.h"
#include "app/model/PINRules.h"
#include "app/model/UIState.h"
#include "platform/BackgroundJob.h"
#include "platform/ThreadPools.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <string>

namespace pellum {

namespace {

using platform::KeychainError;
using platform::SecretBytes;

SecretBytes utf8Bytes(const QByteArray &text)
{
    return SecretBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(text.constData()),
        static_cast<std::size_t>(text.size())));
}

// Marks a PIN set, or a master password confirmed, while the platform gave
// no enrolment state.
SecretBytes noDomainStateMarker()
{
    // Keeps the record present rather than missing. A real state that appears later differs from
    // it, so checkBiometryChange then asks for the master password.
    return SecretBytes::fromString("yok");
}

} // namespace

PasswordGate::Clock PasswordGate::systemClock()
{
    return [] { return QDateTime::currentDateTimeUtc(); };
}

PasswordGate::PasswordGate(Clock now, platform::SecureKeyValueStore &store, GateBiometrics &biometrics, QObject *parent)
    : QObject(parent)
    , now_(now ? std::move(now) : systemClock())
    , records_(store)
    , biometrics_(&biometrics)
{
    refresh();
}

PasswordGate::~PasswordGate() = default;

// ---- State ------------------------------------------------------------------

PasswordGate::Requirement PasswordGate::requirement() const
{
    // The order of these tests is the priority. With a store problem the other fields may be out
    // of date, so it comes first; the lock-out and the biometric change come before the grace
    // window, so a check made ten seconds ago does not get round them.
    if (storeProblem_)
        return Requirement::unavailable();
    if (failedAttempts_ >= kAttemptLimit)
        return Requirement::masterPassword();
    if (biometryChanged_)
        return Requirement::masterPassword();
    if (!hasPIN_)
        return Requirement::setupPIN();
    if (isWithinGraceWindow())
        return Requirement::none();
    return Requirement::authenticate(biometrics_->isAvailable());
}

bool PasswordGate::isWithinGraceWindow() const
{
    if (!lastAuthenticatedAt_)
        return false;
    const double age = static_cast<double>(lastAuthenticatedAt_->msecsTo(now_())) / 1000.0;
    // A clock set back makes the age negative and ends the window. An age of 59.999 seconds is
    // inside, 60 is outside.
    return age >= 0 && age < kGraceWindowSeconds;
}

// "+3" gives 3, while an empty text, a lone "+" and "-1" give the limit, so a damaged record locks
// the PIN instead of granting fresh tries. A larger count such as "12" is returned as it is, which
// is why callers compare with >=.
qint64 PasswordGate::decodeFailedAttempts(const SecretBytes &bytes)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    qsizetype i = 0;
    if (i < text.size() && text.at(i) == u'+')
        ++i;
    if (i == text.size())
        return kAttemptLimit;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return kAttemptLimit;
        const int digit = c - u'0';
        // Tested before the multiplication, which could overflow. With 922337203685477580 read so
        // far, a next digit 7 just fits the largest 64-bit value and 8 gives the limit.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return kAttemptLimit;
        value = value * 10 + digit;
    }
    return value;
}

void PasswordGate::refresh()
{
    // All three reads go to locals first, so a failure halfway does not mix new fields with old
    // ones.
    std::optional<SecretBytes> record, attempts, changedMarker;
    try {
        record = records_.read(gatekeys::pinRecord);
        attempts = records_.read(gatekeys::pinAttempts);
        changedMarker = records_.read(gatekeys::bioChanged);
    } catch (const KeychainError &e) {
        setStoreProblem(e);
        bumpTick();
        publish();
        return;
    }
    setHasPIN(record.has_value());
    // No count record means no failed tries. For the change marker below only its presence
    // matters, not its content.
    setFailedAttempts(attempts ? decodeFailedAttempts(*attempts) : 0);
    setBiometryChanged(changedMarker.has_value());
    // A complete read also clears a problem left by an earlier failed write.
    setStoreProblem(std::nullopt);
    bumpTick();
    publish();
}

void PasswordGate::reset()
{
    // Writing no value deletes the record. Errors are ignored, so the fields below are cleared in
    // any case.
    for (const QString &key :
        { gatekeys::pinRecord, gatekeys::pinAttempts, gatekeys::bioDomainState, gatekeys::bioChanged })
        writeIgnoringErrors(std::nullopt, key);
    setStoreProblem(std::nullopt);
    setHasPIN(false);
    setFailedAttempts(0);
    setBiometryChanged(false);
    setLastAuthenticatedAt(std::nullopt);
    publish();
}

void PasswordGate::markAuthenticated()
{
    stampAuthenticated();
    publish();
}

// Does not publish: callers often have further changes to announce together with this one.
void PasswordGate::stampAuthenticated()
{
    setLastAuthenticatedAt(now_());
    bumpTick();
}

void PasswordGate::forgetAuthentication()
{
    setLastAuthenticatedAt(std::nullopt);
    bumpTick();
    publish();
}

bool PasswordGate::storeFailedAttempts(qint64 count)
{
    try {
        // The store comes first and the field follows only on success, so false means the count in
        // memory is unchanged. Publishing is left to the caller.
        records_.write(utf8Bytes(QByteArray::number(count)), gatekeys::pinAttempts);
    } catch (const KeychainError &e) {
        setStoreProblem(e);
        bumpTick();
        return false;
    }
    setFailedAttempts(count);
    return true;
}

void PasswordGate::markBiometryChanged()
{
    // The field is set before the write, so the change holds for this run even when the marker
    // cannot be stored.
    setBiometryChanged(true);
    writeIgnoringErrors(SecretBytes { 0x01 }, gatekeys::bioChanged);
}

void PasswordGate::recordDomainState()
{
    std::optional<SecretBytes> state = biometrics_->domainState();
    writeIgnoringErrors(state ? *state : noDomainStateMarker(), gatekeys::bioDomainState);
}

void PasswordGate::writeIgnoringErrors(const std::optional<SecretBytes> &bytes, const QString &key)
{
    try {
        records_.write(bytes, key);
    } catch (const KeychainError &) {
    }
}

// ---- Checks -----------------------------------------------------------------

QCoro::Task<void> PasswordGate::setPIN(QString pin)
{
    // Checked before any hashing, so a PIN that breaks a rule leaves fields and records untouched.
    if (const auto violation = validatePIN(pin))
        throw PINError(*violation);
    QPointer<PasswordGate> self(this);
    // The job works on its own copy of the PIN and turns a crypto failure into an empty result,
    // which is thrown again after the wait.
    QFuture<std::optional<PINRecord>> hashing = QtConcurrent::run(platform::derivationPool(), [pin]() -> std::optional<PINRecord> {
        try {
            return makePINRecord(pin, kPINIterations);
        } catch (const platform::CryptoLibraryError &) {
            return std::nullopt;
        }
    });
    std::optional<PINRecord> record = co_await hashing;
    if (!record)
        throw platform::CryptoLibraryError("PIN hashing failed");
    if (!self)
        co_return;
    QByteArray json = record->encode();
    const SecretBytes bytes = utf8Bytes(json);
    // The encoded text is overwritten as soon as its content is in the secret bytes.
    json.fill('\0');
    // Read here rather than in the job, which gets copies and touches no member of the gate.
    const std::optional<SecretBytes> state = biometrics_->domainState();
    // The keyring writes its file for each record, which takes seconds on a
    // busy disk: the three records are stored on the prompt pool while the
    // window goes on. The record's own failure is thrown to the caller; the
    // count's makes the store unavailable, as its other writes do.
    auto storing = platform::runJob(platform::promptPool(),
        [records = records_, bytes, state]() -> std::optional<KeychainError> {
            // Stored first and without a catch: when it fails, the count and the enrolment state
            // are not written, and the exception leaves setPIN at the wait below with the fields
            // unchanged.
            records.write(bytes, gatekeys::pinRecord);
            std::optional<KeychainError> countFailure;
            try {
                records.write(utf8Bytes(QByteArrayLiteral("0")), gatekeys::pinAttempts);
            } catch (const KeychainError &e) {
                countFailure = e;
            }
            try {
                records.write(state ? *state : noDomainStateMarker(), gatekeys::bioDomainState);
            } catch (const KeychainError &) {
                // As recordDomainState: without it the next biometric check
                // only asks for the master password once more.
            }
            return countFailure;
        });
    const std::optional<KeychainError> countFailure = co_await storing;
    if (!self)
        co_return;
    setHasPIN(true);
    // The PIN is set even so, but the store problem makes requirement() answer unavailable until a
    // refresh() succeeds.
    if (countFailure) {
        setStoreProblem(*countFailure);
        bumpTick();
    } else {
        setFailedAttempts(0);
    }
    stampAuthenticated();
    publish();
}

QCoro::Task<PINCheckResult> PasswordGate::verifyPIN(QString pin)
{
    // Reloads the count, so the lock-out is judged by what the store holds and not by an older
    // field.
    refresh();
    if (storeProblem_ || failedAttempts_ >= kAttemptLimit)
        co_return PINCheckResult::lockedOut();
    std::optional<SecretBytes> stored;
    try {
        stored = records_.read(gatekeys::pinRecord);
    } catch (const KeychainError &e) {
        setStoreProblem(e);
        bumpTick();
        publish();
        co_return PINCheckResult::lockedOut();
    }
    // There is nothing to compare with, so no try is counted; after the refresh, requirement() no
    // longer counts a PIN as set.
    if (!stored)
        co_return PINCheckResult::lockedOut();
    std::optional<PINRecord> record = PINRecord::decode(
        QByteArray(reinterpret_cast<const char *>(stored->data()), qsizetype(stored->size())));
    if (!record) {
        // A record no PIN can ever match: lock the PIN out, so the master
        // password removes it and a new PIN is set up.
        storeFailedAttempts(kAttemptLimit);
        publish();
        co_return PINCheckResult::lockedOut();
    }
    // Counted before the comparison, so an attempt counts even when the
    // application ends meanwhile, and two quick entries both count.
    const bool counted = storeFailedAttempts(failedAttempts_ + 1);
    // Published before the wait, so observers see the raised count while the comparison still
    // runs.
    publish();
    // A try that could not be recorded is not compared at all; otherwise a failing store would
    // allow unlimited guesses.
    if (!counted)
        co_return PINCheckResult::lockedOut();

    QPointer<PasswordGate> self(this);
    QFuture<bool> comparing
        = QtConcurrent::run(platform::derivationPool(),
            [pin, checked = std::move(*record)] { return pinMatches(pin, checked); });
    const bool match = co_await comparing;
    if (!self)
        co_return PINCheckResult::lockedOut();
    if (match) {
        // Takes back the try counted above together with earlier wrong ones, so only consecutive
        // failures add up.
        storeFailedAttempts(0);
        stampAuthenticated();
        publish();
        co_return PINCheckResult::success();
    }
    // The count already includes this try: the first wrong PIN gives 5 - 1 = 4 left, the fifth
    // gives a lock-out. It is read after the wait, so two wrong entries running at once from zero
    // can both report 3.
    if (failedAttempts_ < kAttemptLimit)
        co_return PINCheckResult::wrong(static_cast<int>(std::max<qint64>(0, kAttemptLimit - failedAttempts_)));
    co_return PINCheckResult::lockedOut();
}

QCoro::Task<BiometricGateOutcome> PasswordGate::authenticateWithBiometrics(QString reason)
{
    if (requirement().kind == Requirement::Kind::masterPassword)
        co_return BiometricGateOutcome::needsMasterPassword;
    // Compared before the prompt, so a known change of enrolment leads straight to the master
    // password without asking for a finger or face.
    if (checkBiometryChange())
        co_return BiometricGateOutcome::needsMasterPassword;
    QPointer<PasswordGate> self(this);
    QCoro::Task<BiometricCheckResult> prompt = biometrics_->authenticate(reason);
    BiometricCheckResult result = co_await prompt;
    if (!self)
        co_return BiometricGateOutcome::cancelled;
    // Whatever keeps biometrics from deciding leads to the PIN; only the user's own cancelling
    // ends the attempt.
    switch (result.kind) {
    case BiometricCheckResult::Kind::unavailable:
    case BiometricCheckResult::Kind::fallback:
    case BiometricCheckResult::Kind::failed:
        co_return BiometricGateOutcome::usePIN;
    case BiometricCheckResult::Kind::cancelled:
        co_return BiometricGateOutcome::cancelled;
    case BiometricCheckResult::Kind::success:
        break;
    }
    std::optional<SecretBytes> stored;
    try {
        // Read again after the prompt, because the enrolment may have changed while it was open.
        stored = records_.read(gatekeys::bioDomainState);
    } catch (const KeychainError &e) {
        setStoreProblem(e);
        publish();
        co_return BiometricGateOutcome::cancelled;
    }
    // A successful check is refused when its state differs from the recorded one. When either side
    // is missing there is nothing to compare and the success stands.
    if (stored && result.domainState && !(*stored == *result.domainState)) {
        markBiometryChanged();
        publish();
        co_return BiometricGateOutcome::needsMasterPassword;
    }
    // Fills in a missing record for the next comparison; a result without a state leaves the
    // existing record alone.
    if (result.domainState)
        writeIgnoringErrors(*result.domainState, gatekeys::bioDomainState);
    stampAuthenticated();
    publish();
    co_return BiometricGateOutcome::success;
}

// Without available biometrics or a current state nothing is compared and the flag keeps its
// value. This method can set the flag but does not clear it.
bool PasswordGate::checkBiometryChange()
{
    if (biometrics_->isAvailable()) {
        if (const std::optional<SecretBytes> current = biometrics_->domainState()) {
            try {
                const std::optional<SecretBytes> stored = records_.read(gatekeys::bioDomainState);
                // A missing record counts as a change only when a PIN is set; before that there is
                // no earlier enrolment to hold on to.
                if (stored ? !(*stored == *current) : hasPIN_)
                    markBiometryChanged();
            } catch (const KeychainError &e) {
                setStoreProblem(e);
            }
        }
    }
    publish();
    return biometryChanged_;
}

void PasswordGate::masterPasswordVerified()
{
    // Must come before the count is cleared, since the count tells a lock-out from a biometric
    // change. Only a lock-out removes the PIN; after a biometric change the old PIN goes on
    // working.
    if (failedAttempts_ >= kAttemptLimit) {
        writeIgnoringErrors(std::nullopt, gatekeys::pinRecord);
        setHasPIN(false);
    }
    storeFailedAttempts(0);
    setBiometryChanged(false);
    writeIgnoringErrors(std::nullopt, gatekeys::bioChanged);
    // Accepts the present enrolment as the new basis; with the old record left, the next check
    // would report the same change again.
    recordDomainState();
    // After a lock-out the PIN is gone, so no grace window starts and requirement() leads to
    // setting up a new one.
    if (hasPIN_)
        stampAuthenticated();
    publish();
}

void PasswordGate::requestAuthentication(const QString &reason, std::function<void()> action, UIState &ui)
{
    // Done first, because within a running grace window requirement() would still answer that
    // nothing is needed.
    forgetAuthentication();
    GateRequest request;
    request.reason = reason;
    request.action = std::move(action);
    ui.setGateRequest(std::move(request));
}

// ---- Observation ------------------------------------------------------------

void PasswordGate::setHasPIN(bool v)
{
    // As in the other setters, an equal value leaves pending_ alone, so no signal reports a change
    // that did not happen.
    if (hasPIN_ == v)
        return;
    hasPIN_ = v;
    pending_ |= pendingHasPIN;
}

void PasswordGate::setFailedAttempts(qint64 v)
{
    if (failedAttempts_ == v)
        return;
    failedAttempts_ = v;
    pending_ |= pendingFailedAttempts;
}

void PasswordGate::setBiometryChanged(bool v)
{
    if (biometryChanged_ == v)
        return;
    biometryChanged_ = v;
    pending_ |= pendingBiometryChanged;
}

void PasswordGate::setStoreProblem(const std::optional<KeychainError> &v)
{
    // The errors themselves are compared, so one problem replacing another is announced too.
    if (storeProblem_ == v)
        return;
    storeProblem_ = v;
    pending_ |= pendingStoreUnavailable;
}

void PasswordGate::setLastAuthenticatedAt(const std::optional<QDateTime> &v)
{
    if (lastAuthenticatedAt_ == v)
        return;
    lastAuthenticatedAt_ = v;
    pending_ |= pendingLastAuthenticated;
}

// Makes the next publish() emit changed() even when no other field moved, as after a refresh that
// found the same records.
void PasswordGate::bumpTick()
{
    ++tick_;
    pending_ |= pendingTick;
}

void PasswordGate::publish()
{
    // Taken and cleared before any signal, so a slot that calls back into the gate starts a fresh
    // set and the same changes are not announced twice.
    const unsigned pending = std::exchange(pending_, 0u);
    if (pending == 0)
        return;
    // Only these two changes have signals of their own. changed() comes last for any change: a
    // newly found PIN emits hasPINChanged and then changed, a mere tick only changed.
    if (pending & pendingHasPIN)
        Q_EMIT hasPINChanged();
    if (pending & pendingStoreUnavailable)
        Q_EMIT storeUnavailableChanged();
    Q_EMIT changed();
}

} // namespace pellum
