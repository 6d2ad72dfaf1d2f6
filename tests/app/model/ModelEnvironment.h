#pragma once

// The environment of an application model in a test, a shot or a
// benchmark, made in one place: the settings and the keychain are always
// the program's own doubles (a test never touches the user's), the model
// never watches the system (the program drives it), and its private work
// folders lie in the program's temporary folder. What programs choose
// differently is asked for; a program changes any other field after.

#include "app/model/AppModel.h"
#include "app/model/WindowProbe.h"
#include "platform/Biometrics.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "sync/AppConfig.h"
#include "vault/Sealing.h"

#include "support/FakeWindowProbe.h"
#include "support/ManualClock.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

namespace pellum::test {

// PBKDF2 rounds of the tests' account-key derivation: fast, and still the
// real derivation.
inline constexpr std::uint32_t kTestRounds = 10;

// What a program gives its model.
struct ModelParts {
    platform::UserDefaults &defaults;
    platform::SecureKeyValueStore &keychain;
    // The temporary folder; the work folders go below it.
    QString folder;
    // None: the platform's own (no biometrics, the boot-time clock, Qt's
    // windows, the process's network access manager).
    platform::BiometricAuthenticator *biometrics = nullptr;
    platform::ContinuousClock *clock = nullptr;
    WindowProbe *windowProbe = nullptr;
    QNetworkAccessManager *network = nullptr;
    // Rounds of the account-key derivation; 0: the platform's 600 000.
    std::uint32_t rounds = 0;
    // The build called "Pellum", without a version; else the build's own.
    bool named = false;
};

inline AppModel::Environment modelEnvironment(const ModelParts &parts)
{
    AppModel::Environment env;
    env.defaults = &parts.defaults;
    env.keychain = &parts.keychain;
    env.biometrics = parts.biometrics;
    env.clock = parts.clock;
    env.windowProbe = parts.windowProbe;
    env.network = parts.network;
    env.observeSystem = false;
    env.workFolderBase = parts.folder + QStringLiteral("/work");
    if (const std::uint32_t rounds = parts.rounds) {
        env.deriveKeys = [rounds](const std::optional<QString> &stored, const std::optional<QString> &typed,
                             const QString &password, const std::optional<Bytes> &salt) {
            return deriveKeys(stored, typed, password, rounds, salt);
        };
    }
    if (parts.named)
        env.info = BuildInfo { { QStringLiteral("displayName"), QStringLiteral("Pellum") } };
    return env;
}

// The doubles of a model that a program drives by hand: a temporary
// folder, settings and keychain in memory, biometrics of the program's
// kind (none by default), a manual boot-time clock, a window probe set by
// hand and a wall clock set by hand.
template <typename Biometrics = platform::UnavailableBiometrics> struct ModelDoubles {
    QTemporaryDir dir;
    platform::InMemoryUserDefaults defaults;
    platform::InMemorySecureStore keychain;
    Biometrics biometrics;
    ManualContinuousClock clock;
    FakeWindowProbe probe;
    Date wall { 1'800'000'000.0 };

    // All of them given to the model, with the tests' key derivation, and
    // `network` (none: the process's) and the name as ModelParts has them.
    AppModel::Environment environment(QNetworkAccessManager *network = nullptr, bool named = false)
    {
        AppModel::Environment env = modelEnvironment({ .defaults = defaults,
            .keychain = keychain,
            .folder = dir.path(),
            .biometrics = &biometrics,
            .clock = &clock,
            .windowProbe = &probe,
            .network = network,
            .rounds = kTestRounds,
            .named = named });
        env.now = [this] { return wall; };
        return env;
    }
};

} // namespace pellum::test
