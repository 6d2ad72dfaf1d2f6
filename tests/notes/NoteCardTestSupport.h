#pragma once

// A fixture for the note views that need the application model: a vault
// file in a temporary folder, in-memory keyring and defaults, a manual
// continuous clock, a settable wall clock, no biometrics, a key derivation
// with few rounds and a file system whose saves can be made to fail.

#include "app/model/AppModel.h"
#include "app/model/ModelEnvironment.h"

#include "app/model/ForegroundMonitor.h"
#include "app/model/PasswordGate.h"
#include "app/model/WindowProbe.h"
#include "platform/Biometrics.h"
#include "platform/ContinuousClock.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"
#include "vault/LocalStore.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"
#include "vault/VaultFileSystem.h"

#include "support/AsyncTest.h"
#include "support/FakeWindowProbe.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <memory>

namespace pellum::test {

// Saves fail on demand, after the temporary file was written.
class RefusingFileSystem final : public VaultFileSystem {
public:
    bool failRename = false;

protected:
    void renameFile(const QByteArray &from, const QByteArray &to) override
    {
        if (failRename)
            throw FileSystemError("rename", 28);
        VaultFileSystem::renameFile(from, to);
    }
};

class NoteViewsFixture : public ::testing::Test, protected ModelDoubles<> {
protected:
    NoteViewsFixture() { EXPECT_TRUE(dir.isValid()); }
    ~NoteViewsFixture() override
    {
        model.reset();
        store.reset();
    }

    // A device-only vault, open, with the password.
    void startLocalVault(const QString &password = QStringLiteral("yerel parola"))
    {
        store = std::make_unique<LocalStore>(dir.path() + QStringLiteral("/vault/vault.json"), fileSystem);
        model = std::make_unique<AppModel>(*store, AppConfig {}, environment());
        awaitTask(model->createLocalVault(password));
        ASSERT_EQ(model->phase(), AppModel::Phase::unlocked);
    }

    RefusingFileSystem fileSystem;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<AppModel> model;
};

} // namespace pellum::test
