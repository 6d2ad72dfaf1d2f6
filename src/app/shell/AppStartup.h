#pragma once

// The application's start-up: the few long-lived objects of the program,
// created once and in a fixed order (the stored theme, the vault-file
// store, the configuration, the model, the view state, the hooks between
// model and view state), kept for the whole run.

#include "app/model/AppModel.h"
#include "app/model/PasswordFormFlush.h"
#include "sync/AppConfig.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pellum {

class LocalStore;
class UIState;
class VaultFileSystem;

namespace platform {
class UserDefaults;
} // namespace platform

// The user's default that holds, until the next unlock shows it, what the
// last run could not write into the vault file before it ended.
inline const QString kLostWritesNoticeKey = QStringLiteral("lostWritesNotice");

class PellumApp {
public:
    struct Options {
        // The vault file; none: the default place.
        std::optional<QString> vaultFile;
        VaultFileSystem *fileSystem = nullptr;
        // The build information; none: the build's.
        std::optional<BuildInfo> info;
        // The user's defaults; null: the defaults file of the user.
        platform::UserDefaults *defaults = nullptr;
        // What the model reaches outside itself (its defaults and Info
        // dictionary are set from the fields above).
        AppModel::Environment environment;
        // Kept by the password views; empty: no form to keep.
        SaveAbandonedDraft saveAbandonedDraft;
    };

    explicit PellumApp(Options options);
    // Ends the model, then waits for the vault file's writes; changes the
    // file still lacks are tried once more, and when that fails too they
    // are reported on stderr and to the next start.
    ~PellumApp();
    PellumApp(const PellumApp &) = delete;
    PellumApp &operator=(const PellumApp &) = delete;

    platform::UserDefaults &defaults() const { return *defaults_; }
    LocalStore &store() const { return *store_; }
    AppModel &app() const { return *app_; }
    UIState &ui() const { return *ui_; }
    const BuildInfo &info() const { return info_; }

private:
    friend struct AppShellTestAccess;

    void finishWrites();

    std::unique_ptr<platform::UserDefaults> ownedDefaults_;
    platform::UserDefaults *defaults_ = nullptr;
    QString theme_;
    BuildInfo info_;
    std::unique_ptr<LocalStore> store_;
    AppConfig config_;
    std::unique_ptr<AppModel> app_;
    std::unique_ptr<UIState> ui_;
};

} // namespace pellum
