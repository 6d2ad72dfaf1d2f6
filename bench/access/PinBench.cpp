// One check of the gate PIN at its real round count (210 000 rounds of
// PBKDF2-HMAC-SHA256 off the GUI thread, the attempt written first), against
// the same derivation by `openssl kdf`.
#include "BenchSupport.h"

#include "access/GateRecordStore.h"
#include "access/PINRecord.h"
#include "access/PasswordGate.h"
#include "platform/InMemorySecureStore.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>

#include <cstdio>

using namespace pellum;

namespace {

const QString kPIN = QStringLiteral("135791");

void BM_PinVerify(benchmark::State &state)
{
    platform::InMemorySecureStore store;
    const QByteArray json = makePINRecord(kPIN).encode();
    GateRecordStore(store).write(platform::SecretBytes(std::span<const std::uint8_t>(
                                     reinterpret_cast<const std::uint8_t *>(json.constData()), std::size_t(json.size()))),
        gatekeys::pinRecord);
    PasswordGate gate(PasswordGate::systemClock(), store);
    for (auto _ : state) {
        const PINCheckResult result = QCoro::waitFor(gate.verifyPIN(kPIN));
        if (result.kind != PINCheckResult::Kind::success)
            state.SkipWithError("the PIN did not match");
    }
}
BENCHMARK(BM_PinVerify)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto results = bench::runAll(argc, argv);
    const double ours = results["BM_PinVerify/iterations:5"];
    const double baseline = bench::bestOf(3,
        "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:135791 -kdfopt salt:0123456789abcdef "
        "-kdfopt iter:210000 PBKDF2 >/dev/null 2>&1");
    bench::printMs("pin-verify", ours);
    bench::printRatio("pin-verify", ours, baseline);
    return 0;
}
