// One check of the gate PIN at its real round count (210 000 rounds of
// PBKDF2-HMAC-SHA256 off the GUI thread, the attempt written first), against
// the same derivation by `openssl kdf`, whose start-up (the same command
// with one round, its median) is taken off; the two run interleaved, compared by their
// medians.
#include "BenchSupport.h"

#include "app/model/GateRecordStore.h"
#include "app/model/PINRecord.h"
#include "app/model/PasswordGate.h"
#include "platform/InMemorySecureStore.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>

#include <cstdio>

using namespace pellum;

namespace {

const QString kPIN = QStringLiteral("135791");

std::string opensslKdf(int rounds)
{
    return "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:135791 -kdfopt salt:0123456789abcdef "
           "-kdfopt iter:"
        + std::to_string(rounds) + " PBKDF2 >/dev/null 2>&1";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    platform::InMemorySecureStore store;
    const QByteArray json = makePINRecord(kPIN).encode();
    GateRecordStore(store).write(platform::SecretBytes(std::span<const std::uint8_t>(
                                     reinterpret_cast<const std::uint8_t *>(json.constData()), std::size_t(json.size()))),
        gatekeys::pinRecord);
    PasswordGate gate(PasswordGate::systemClock(), store);
    // openssl's start-up: the median of the same command with one round.
    const double startup = bench::startupMs(opensslKdf(1));
    const auto verify = bench::interleave(
        "pin-verify", 5,
        [&] {
            return bench::wallMs([&] {
                auto check = gate.verifyPIN(kPIN);
                return QCoro::waitFor(std::move(check)).kind == PINCheckResult::Kind::success;
            });
        },
        [&] { return bench::lessStartup("pin-verify", bench::timeCommand(opensslKdf(210'000)), startup); });
    bench::printMs("pin-verify", verify.ours);
    bench::printMs("pin-verify-openssl-kdf", verify.baseline);
    bench::printRatio("pin-verify", verify);
    return pellum::bench::finish();
}
