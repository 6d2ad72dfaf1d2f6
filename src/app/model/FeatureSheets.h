#pragma once

// The sheets that flags of the view state open over the main window: the
// password CSV import, the one-time-code import, the password export, the
// PDF, Word and Markdown-folder imports, the note export and the share
// warning, and the AI polish of a note.
// Each sheet comes with its own subsystem, whose install function puts its
// factory into a FeatureSheets; the program hands that to the model in its
// environment (FeatureFactories::sheets), and the views ask the model for
// them. A sheet without a factory (a test that leaves it out) does not
// exist: the commands that would open it are hidden or disabled, so none of
// them sets a flag that nothing reads. Two models never see each other's.
//
// The main window opens a sheet when its flag turns true and clears the flag
// when the sheet closes, so the same command works again in the same unlock.

#include <QString>

#include <array>
#include <functional>
#include <iterator>
#include <utility>

class QDialog;
class QWidget;

namespace pellum {

class AppModel;
class UIState;

class FeatureSheets {
public:
    enum class Sheet { passwordImport, codeImport, passwordExport, pdfImport, wordImport, markdownImport };
    static constexpr Sheet kAll[] = { Sheet::passwordImport, Sheet::codeImport, Sheet::passwordExport, Sheet::pdfImport,
        Sheet::wordImport, Sheet::markdownImport };

    // The sheet, not yet shown; it closes by finishing (accept or reject).
    using Factory = std::function<QDialog *(AppModel &, UIState &, QWidget *parent)>;
    // What the note export sheet exports: a note (by id) or a notebook (by
    // name).
    struct NoteExportScope {
        bool notebook = false;
        QString value;
        friend bool operator==(const NoteExportScope &, const NoteExportScope &) = default;
    };
    // The note export of a note or a notebook.
    using NoteExportFactory = std::function<QDialog *(AppModel &, UIState &, const NoteExportScope &, QWidget *parent)>;
    // The warning before a note's text goes to the share picker.
    using ShareWarningFactory = std::function<QDialog *(const QString &text, QWidget *parent)>;

    // The AI polish of a note's body: the note id, the text sent and where
    // the accepted correction goes.
    using PolishFactory = std::function<QDialog *(AppModel &, UIState &, const QString &noteID, const QString &text,
        std::function<void(const QString &corrected)> apply, QWidget *parent)>;

    bool available(Sheet sheet) const;
    const Factory &factory(Sheet sheet) const;
    // Sets the sheet's factory; an empty one removes the sheet.
    void install(Sheet sheet, Factory factory);

    const NoteExportFactory &noteExport() const { return noteExport_; }
    void installNoteExport(NoteExportFactory factory) { noteExport_ = std::move(factory); }
    const ShareWarningFactory &shareWarning() const { return shareWarning_; }
    void installShareWarning(ShareWarningFactory factory) { shareWarning_ = std::move(factory); }
    const PolishFactory &polish() const { return polish_; }
    void installPolish(PolishFactory factory) { polish_ = std::move(factory); }

    // The flag of the view state that stands for the sheet.
    static bool flag(const UIState &ui, Sheet sheet);
    static void setFlag(UIState &ui, Sheet sheet, bool on);
    // Its change signal, for connecting.
    using Signal = void (UIState::*)();
    static Signal flagChanged(Sheet sheet);

private:
    std::array<Factory, std::size(kAll)> factories_;
    NoteExportFactory noteExport_;
    ShareWarningFactory shareWarning_;
    PolishFactory polish_;
};

} // namespace pellum
