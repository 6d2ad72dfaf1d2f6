#pragma once

// What an application model needs to open a device vault in a benchmark:
// in-memory settings and keychain, a window probe, a work folder, and the
// system left unobserved. The model opens the vault as the lock screen has
// it open: key derivation off the GUI thread, the chunked opening.

#include "app/model/AppModel.h"
#include "app/model/ModelEnvironment.h"
#include "app/model/WindowProbe.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"

#include "support/FakeWindowProbe.h"
#include "vault/Sealing.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>

namespace pellum::bench {

struct AppModelRig {
    platform::InMemoryUserDefaults defaults;
    platform::InMemorySecureStore keychain;
    test::FakeWindowProbe probe;
    QTemporaryDir work;
    AppModel::Environment env = test::modelEnvironment(
        { .defaults = defaults, .keychain = keychain, .folder = work.path(), .windowProbe = &probe });
};

// One bare derivation of a device vault's keys from the password (PBKDF2,
// 600 000 rounds), in milliseconds: the floor of every unlock.
inline double bareDerivationMs(const QString &password)
{
    const auto start = std::chrono::steady_clock::now();
    const DerivedKeys keys = deriveKeys(QStringLiteral("local"), std::nullopt, password);
    benchmark::DoNotOptimize(keys.kek.data());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace pellum::bench
