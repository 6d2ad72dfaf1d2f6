#pragma once

// The state of the password export sheet: the layout, the master-password
// check and CSV build, the save panel and the write through the password
// export's work folder. The master password is handed to the check and
// kept nowhere else; the built file is held only while the save panel is
// open, and wiped as soon as it is written, refused, or the sheet is gone.
//
// Once the sheet has closed nothing of a late result reaches the user but a
// failed write: a CSV finished after closing is wiped without a save panel,
// an answer of a panel after closing writes nothing, and a write that fails
// after closing still shows its toast. While a panel is open a second
// export is refused. The change signal fires only when the state changes.

#include "app/model/ExportTempFiles.h"
#include "passwordio/PasswordCSVExport.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

class PasswordViewHost;

class PasswordExportController : public QObject {
    Q_OBJECT

public:
    // The model's check and build: throws PasswordExportError.
    using Builder = std::function<QCoro::Task<PasswordCSV>(QString masterPassword, PasswordCSVFormat format)>;
    // Writes the file (on a worker thread); throws on failure.
    using Writer = std::function<void(QByteArrayView bytes, const QString &destination)>;

    struct Environment {
        Builder build;
        // The export's work folder, which no write uses: removed when the
        // sheet closes, with whatever an earlier version left there.
        ExportTempFiles files;
        // The failure toast: text and seconds.
        std::function<void(const QString &, double)> toast;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        QTimeZone zone = QTimeZone::systemTimeZone();
        // Where the save panel opens; empty: the last folder of a password
        // export, the home folder at first.
        QString panelFolder {};
        Writer write = [](QByteArrayView bytes, const QString &destination) { writePasswordCSV(bytes, destination); };
    };

    struct State {
        PasswordCSVFormat format = PasswordCSVFormat::apple;
        bool busy = false;
        bool panelOpen = false;
        std::optional<QString> error;
        std::optional<QString> finished;
        friend bool operator==(const State &, const State &) = default;
    };

    PasswordExportController(PasswordViewHost &host, Environment environment, QObject *parent = nullptr);
    ~PasswordExportController() override;

    const State &state() const { return state_; }
    bool busy() const { return state_.busy; }
    bool panelOpen() const { return state_.panelOpen; }
    bool closed() const { return closed_; }
    // Live entries with both a password and a one-time code: the codes the
    // Google layout leaves out. 0 without a vault.
    int droppedCodeCount() const;
    const ExportTempFiles &files() const { return environment_.files; }
    const QString &panelFolder() const { return environment_.panelFolder; }

    void setFormat(PasswordCSVFormat format);
    // Checks the password and builds the file; nothing while the password
    // is empty, work runs, a panel is open or the sheet has closed.
    void startExport(QString masterPassword);
    // The save panel's answers.
    void destinationChosen(const QString &path);
    void destinationCancelled();
    // The sheet is gone: the held file is wiped, an open panel is to be
    // cancelled and the work folder is removed.
    void disappear();

Q_SIGNALS:
    void changed();
    // The CSV is built: show the save panel.
    void destinationNeeded(const QString &suggestedName);
    // Close an open save panel without an answer.
    void panelCancelRequested();
    // Close the sheet.
    void closeRequested();

private:
    friend struct PasswordIOTestAccess;

    // The name the save panel proposes, for today in the user's time zone.
    QString suggestedFileName() const;

    void apply(State next);
    void built(PasswordCSV csv);
    void buildFailed(const QString &text);
    void written(bool ok);

    PasswordViewHost &host_;
    Environment environment_;
    State state_;
    std::optional<PasswordCSV> pending_;
    // The summary of the file being written.
    QString summary_;
    bool closed_ = false;
};

} // namespace pellum
