#pragma once

// The state of the one-time-code import sheet: the picked file is read,
// the password gate is asked (only when its grace window is over), the
// bytes are parsed off the GUI thread and the merge plan is previewed;
// nothing is written until the user confirms, and then the summary offers
// to move the file, which holds secrets in the clear, to the trash.
//
// Every run of the parse carries the run number it started with; a result
// whose number is no longer current (the user cancelled, the application
// went to the background, the vault locked, the sheet closed) changes
// nothing. The change signal fires only when the state really changes.

#include "vault/OTPMergePlan.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace pellum {

class PasswordViewHost;

class OTPImportController : public QObject {
    Q_OBJECT

public:
    enum class Step { choose, gate, preview, result };

    // Where the current input came from: a picked file (its path), or no
    // file at all. Nothing on this platform reads the gallery.
    struct Origin {
        enum class Kind { camera, gallery, file };
        Kind kind = Kind::camera;
        QString path;
        friend bool operator==(const Origin &, const Origin &) = default;
    };

    // Picked bytes are always `bytes`; a pasted text would be `text`.
    using Input = std::variant<QByteArray, QString>;

    // Parses picked bytes; runs on a worker thread and throws what
    // parseOTPImport throws. Tests hand in their own.
    using Parser = std::function<OTPParseResult(const QByteArray &)>;

    struct State {
        Step step = Step::choose;
        Origin origin;
        std::optional<OTPMergePlan> plan;
        std::optional<OTPMergeResult> outcome;
        std::optional<OTPBatch> batch;
        std::optional<QString> error;
        bool busy = false;
        bool trashed = false;
        std::optional<QString> trashError;
        friend bool operator==(const State &, const State &) = default;
    };

    static inline constexpr qint64 kMaxFileBytes = 20'000'000;

    explicit OTPImportController(PasswordViewHost &host, Parser parser = {}, QObject *parent = nullptr);
    ~OTPImportController() override;

    const State &state() const { return state_; }
    Step step() const { return state_.step; }
    bool busy() const { return state_.busy; }
    PasswordViewHost &host() const { return host_; }

    // The file picker's answer: a path, or a failed pick.
    void fileImported(const QString &path);
    void filePickFailed();
    // Also the gate step's success.
    void startPending();
    // Drops whatever runs or waits; also the gate step's cancel, "Vazgeç"
    // in the preview and the closing of the sheet.
    void resetRun();
    void confirm();
    void moveFileToTrash();
    void scanNextCode();

Q_SIGNALS:
    void changed();

private:
    friend struct PasswordIOTestAccess;

    void receive(Input input, Origin origin);

    void apply(State next);
    void finishParse(qint64 token, std::optional<OTPParseResult> result, std::optional<QString> failure);
    void dropParsed();

    PasswordViewHost &host_;
    Parser parser_;
    State state_;
    std::optional<Input> pending_;
    std::optional<OTPParseResult> parsed_;
    qint64 run_ = 0;
};

// "Tek kullanımlık kod bulunamadı.", followed by " N girdi atlandı." when
// entries were skipped.
QString noCodeText(int skipped);

} // namespace pellum
