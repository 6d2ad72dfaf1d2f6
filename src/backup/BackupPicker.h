#pragma once

#include <QString>

#include <functional>

class QFileDialog;
class QWidget;

namespace pellum {

// The folder and file dialogs, behind an interface so tests answer them.
class BackupPicker {
public:
    enum class Outcome { picked, cancelled, failed };
    struct Result {
        Outcome outcome = Outcome::cancelled;
        QString path;
    };
    using Done = std::function<void(Result)>;

    virtual ~BackupPicker() = default;
    // "Yedeğin kaydedileceği klasörü seç. …", confirmed with "Buraya kaydet".
    virtual void pickFolder(QWidget *parent, Done done) = 0;
    // One "*.nuvora" file.
    virtual void pickBackupFile(QWidget *parent, Done done) = 0;

    // Qt's own dialogs (not the desktop portal's, which drop the message and
    // the button text).
    static BackupPicker &standard();
    // The standard folder dialog, not yet shown, its instruction inside it.
    static QFileDialog *folderDialog(QWidget *parent);
};

} // namespace pellum
