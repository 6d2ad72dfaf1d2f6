#pragma once

// The road from a picked file to the sheet of the import that turns it into
// a note: a picked file resets the controller, starts its reading and opens
// the sheet; once the sheet has closed the controller is reset again and a
// created note's id is handed on, at most once.

#include "import/ImportedNote.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace pellum {

class NoteImportSheet;
class ResettableJobFeature;

class ImportFlow : public QObject {
    Q_OBJECT

public:
    ~ImportFlow() override;

    // Starts the import of a picked file and opens the sheet; nothing while
    // a sheet is open or there is no controller.
    virtual void start(const QString &path) = 0;
    // start, then the flow deletes itself once the sheet has closed (at once
    // when none opened).
    void startAlone(const QString &path);

protected:
    // `destination` is read when the note is created; `onCreated` gets the
    // created note's id once the sheet is gone.
    ImportFlow(
        QWidget *host, std::function<PdfImportDestination()> destination, std::function<void(QString)> onCreated);

    QWidget *host() const { return host_; }
    const std::function<PdfImportDestination()> &destination() const { return destination_; }
    // The sheet that is open, if any.
    NoteImportSheet *openSheet() const;
    // The controller for a new import, reset; none while a sheet is open or
    // when `controller` gives none.
    template <typename Controller> Controller *newImport(const std::function<Controller *()> &controller) const
    {
        Controller *found = controller ? controller() : nullptr;
        if (!found || openSheet())
            return nullptr;
        found->reset();
        return found;
    }
    // Opens the sheet made for the controller, which is reset once the sheet
    // has closed (unless it is gone by then).
    template <typename Controller> void present(NoteImportSheet *sheet, Controller *controller)
    {
        present(sheet, controller, controller);
    }

private:
    void present(NoteImportSheet *sheet, QObject *controller, ResettableJobFeature *job);

    QWidget *host_;
    std::function<PdfImportDestination()> destination_;
    std::function<void(QString)> onCreated_;
    QPointer<NoteImportSheet> sheet_;
};

} // namespace pellum
