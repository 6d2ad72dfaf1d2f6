#pragma once

// What an application model needs to open a device vault in a benchmark:
// in-memory settings and keychain, a window probe, a work folder, and the
// system left unobserved. The model opens the vault as the lock screen has
// it open: key derivation off the GUI thread, the chunked opening.

#include "app/AppModel.h"
#include "app/WindowProbe.h"
#include "platform/InMemorySecureStore.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

namespace pellum::bench {

struct AppModelRig {
    platform::InMemoryUserDefaults defaults;
    platform::InMemorySecureStore keychain;
    FakeWindowProbe probe;
    QTemporaryDir work;
    AppModel::Environment env;

    AppModelRig()
    {
        env.defaults = &defaults;
        env.keychain = &keychain;
        env.windowProbe = &probe;
        env.observeSystem = false;
        env.workFolderBase = work.path();
    }
};

} // namespace pellum::bench
