#pragma once

// Shared pieces of the password-gate tests: a store whose reads and writes
// can fail per item, a scripted biometric authenticator, a clock the test
// moves, and a quick way to put a PIN in place at a low round count.

#include "app/model/GateRecordStore.h"
#include "app/model/PINRecord.h"
#include "app/model/PasswordGate.h"
#include "app/model/PasswordGateBiometrics.h"
#include "platform/InMemorySecureStore.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFuture>
#include <QPromise>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pellum::test {

// Item storage in memory; a status per account (or a function deciding per
// call) stands for a failure of the real service.
class FlakyStore final : public platform::SecureKeyValueStore {
public:
    int store(const platform::SecretBytes &bytes, const QString &account,
        platform::KeychainProtection protection) override
    {
        ++writes[account];
        if (whileStoring)
            whileStoring();
        if (const auto it = storeFailures.find(account); it != storeFailures.end())
            return it->second;
        if (failAllStores)
            return platform::kKeychainFailure;
        return inner.store(bytes, account, protection);
    }
    platform::KeychainCopy copy(const QString &account, bool allowPrompt) override
    {
        const int n = ++reads[account];
        if (copyStatus) {
            const int status = copyStatus(account, n);
            if (status != platform::kKeychainSuccess)
                return { status, std::nullopt };
        }
        return inner.copy(account, allowPrompt);
    }
    void erase(const QString &account) override { inner.erase(account); }

    // The gate's record under its key, as text; none when absent.
    std::optional<QByteArray> record(const QString &key) const
    {
        const auto item = inner.item(GateRecordStore::account(key));
        if (!item)
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char *>(item->bytes.data()), qsizetype(item->bytes.size()));
    }
    void put(const QString &key, const QByteArray &bytes)
    {
        inner.store(platform::SecretBytes(std::span<const std::uint8_t>(
                        reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()))),
            GateRecordStore::account(key), platform::KeychainProtection::whileUnlocked);
    }
    // A PIN record at a low round count, so tests stay fast.
    void putPIN(const QString &pin, std::uint32_t iterations = 64)
    {
        put(gatekeys::pinRecord, makePINRecord(pin, iterations).encode());
    }
    void failReads(const QString &key, int status = platform::kKeychainFailure)
    {
        const QString account = GateRecordStore::account(key);
        copyStatus = [account, status](const QString &a, int) {
            return a == account ? status : platform::kKeychainSuccess;
        };
    }

    platform::InMemorySecureStore inner;
    std::map<QString, int> storeFailures; // by account
    bool failAllStores = false;
    // Runs in each write, on the writing thread: a keyring that takes its time.
    std::function<void()> whileStoring;
    std::function<int(const QString &account, int nthRead)> copyStatus;
    std::map<QString, int> reads;
    std::map<QString, int> writes;
};

// Answers prompts from a script; a held prompt waits until release().
class FakeGateBiometrics final : public GateBiometrics {
public:
    bool isAvailable() const override { return available; }
    platform::BiometryKind biometryType() const override { return kind; }
    std::optional<platform::SecretBytes> domainState() const override { return state; }
    QCoro::Task<BiometricCheckResult> authenticate(QString reason) override
    {
        ++prompts;
        lastReason = reason;
        if (hold) {
            auto promise = std::make_shared<QPromise<BiometricCheckResult>>();
            promise->start();
            held = promise;
            QFuture<BiometricCheckResult> answer = promise->future();
            BiometricCheckResult result = co_await answer;
            co_return result;
        }
        co_return next;
    }
    // Answers the held prompt.
    void release(BiometricCheckResult result)
    {
        if (auto promise = std::exchange(held, nullptr)) {
            promise->addResult(std::move(result));
            promise->finish();
        }
    }

    bool available = true;
    platform::BiometryKind kind = platform::BiometryKind::fingerprint;
    std::optional<platform::SecretBytes> state;
    BiometricCheckResult next = BiometricCheckResult::success();
    bool hold = false;
    int prompts = 0;
    QString lastReason;
    std::shared_ptr<QPromise<BiometricCheckResult>> held;
};

struct ManualClock {
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    PasswordGate::Clock function()
    {
        return [this] { return now; };
    }
    void advance(double seconds) { now = now.addMSecs(qint64(seconds * 1000.0)); }
};

inline platform::SecretBytes bytesOf(const QByteArray &text)
{
    return platform::SecretBytes(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t *>(text.constData()), std::size_t(text.size())));
}

} // namespace pellum::test
