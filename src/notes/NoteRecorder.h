#pragma once

#include "vault/Note.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QWidget;

namespace pellum {

class Vault;

// The voice recorder as the sheet sees it. The voice-note subsystem
// implements it; without one the microphone button stays disabled.
class NoteRecorder {
public:
    enum class Phase { idle, requestingPermission, recording, saving };
    // Gives the note a finished recording is attached to; may throw.
    using Destination = std::function<Note(Vault &)>;

    virtual ~NoteRecorder() = default;
    virtual Phase phase() const = 0;
    // The owner's recording is running or being saved.
    virtual bool isBusy(const QString &owner) const = 0;
    virtual void start(const QString &owner, Destination destination, std::function<void()> onSaved) = 0;
    // Stops and saves the owner's running recording; true when it is then
    // saving.
    virtual bool finish(const QString &owner) = 0;
    // The bar of the running recording, shown in place of the buttons.
    virtual QWidget *makeRecordingBar(bool compact, QWidget *parent) = 0;
    // Shows the microphone alert over the host while that owner's start
    // was refused; nothing when the recorder has no alert.
    virtual void attachPermissionAlert(QWidget *host, const QString &owner)
    {
        Q_UNUSED(host);
        Q_UNUSED(owner);
    }
    // Called after every change of the phase or of the owner.
    std::function<void()> changed;
};

} // namespace pellum
