/*
 * Fills two slots of the sheet registry with factories, which build a view host and the sheet that
 * uses it each time one is called. The host is created first because the sheet's constructor takes
 * a reference to it, and is then made the sheet's child so both are freed together. The export
 * callbacks hold guarded pointers, as they may run after the model or view state is gone.
 */
#include "passwordio/PasswordIOSheets.h"

#include "app/model/AppModel.h"
#include "app/model/ExportTempFiles.h"
#include "app/model/FeatureSheets.h"
#include "app/model/UIState.h"
#include "passwordio/OTPImportSheet.h"
#include "passwordio/PasswordExportSheet.h"
#include "passwords/PasswordViewHost.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace pellum {

namespace {

// The unreachable co_return makes this a coroutine, so the exception is kept in the task and
// reaches whoever awaits it instead of escaping from the call itself.
QCoro::Task<PasswordCSV> lockedExport()
{
    throw PasswordExportError(PasswordExportError::Kind::locked);
    co_return PasswordCSV();
}

} // namespace

void installPasswordIOSheets(FeatureSheets &sheets)
{
    sheets.install(FeatureSheets::Sheet::codeImport, [](AppModel &app, UIState &, QWidget *parent) {
        auto *host = new AppPasswordViewHost(app);
        auto *sheet = new OTPImportSheet(*host, {}, parent);
        // Goes with the sheet, after the sheet's own parts.
        host->setParent(sheet);
        return static_cast<QDialog *>(sheet);
    });
    sheets.install(FeatureSheets::Sheet::passwordExport, [](AppModel &app, UIState &ui, QWidget *parent) {
        auto *host = new AppPasswordViewHost(app);
        PasswordExportController::Environment environment { .build = {},
            .files = app.passwordExportFiles(),
            .toast = {} };
        QPointer<AppModel> model(&app);
        environment.build = [model](QString master, PasswordCSVFormat format) -> QCoro::Task<PasswordCSV> {
            if (!model)
                return lockedExport();
            return model->passwordsForExport(std::move(master), format);
        };
        QPointer<UIState> state(&ui);
        environment.toast = [state](const QString &text, double seconds) {
            if (state)
                state->showFailureToast(text, seconds);
        };
        auto *sheet = new PasswordExportSheet(*host, std::move(environment), parent);
        host->setParent(sheet);
        return static_cast<QDialog *>(sheet);
    });
}

} // namespace pellum
