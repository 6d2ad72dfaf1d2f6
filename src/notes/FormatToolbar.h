#pragma once

// The note editor's floating toolbar: undo and redo, the buttons that insert
// Markdown snippets, a voice-recording button, an add-image button and, in
// edit mode, the done button. It keeps no state of its own: the editor hands
// it every action and flag and builds it again when they change.
//
// The full form shows every snippet button at its own width. The compact
// form (the editor's narrow layout) leaves out italic, code, link and the
// two separators around them, spans the width it is given with larger
// buttons that share it, and drops the hint-box button when even then the
// bar does not fit.

#include "app/model/EditorFeatures.h"
#include "notes/FormatSnippet.h"

#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QShortcut;

namespace pellum {

class SymbolButton;

class FormatToolbar : public QWidget {
    Q_OBJECT
public:
    struct Config {
        bool compact = false;
        bool editing = false;
        std::function<void(FormatSnippet)> insert;
        std::function<void()> done;
        std::function<void()> undo;
        std::function<void()> redo;
        bool canUndo = false;
        bool canRedo = false;
        // Empty: no voice button.
        std::function<void()> record;
        // Empty: no image button.
        std::function<void(ImageSourceRequest)> requestImage;
    };

    // One shown item of the bar, for the views that inspect it.
    struct Item {
        enum class Kind { button, separator, space, done };
        Kind kind = Kind::button;
        QString symbol; // buttons and done
        QString label; // the accessibility label
        bool enabled = true;
        double opacity = 1.0;
        friend bool operator==(const Item &, const Item &) = default;
    };

    explicit FormatToolbar(QWidget *parent = nullptr);
    explicit FormatToolbar(Config config, QWidget *parent = nullptr);
    ~FormatToolbar() override;

    const Config &config() const { return config_; }
    // Builds the bar again from the editor's current state.
    void setConfig(Config config);

    // The width the bar needs with or without the hint-box button.
    static int idealWidth(const Config &config, bool withHintBox);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct NotesTestAccess;

    // The items shown now, left to right.
    std::vector<Item> items() const;
    // Whether the compact bar keeps its hint-box button in the width it has.
    bool showsHintBox() const;

    void rebuild();
    void fitHintBox();
    SymbolButton *iconButton(const QString &symbol, const QString &label, std::function<void()> action);
    void addSeparator();

    Config config_;
    QHBoxLayout *layout_;
    SymbolButton *undo_ = nullptr;
    SymbolButton *redo_ = nullptr;
    SymbolButton *hint_ = nullptr;
    QShortcut *escape_ = nullptr;
    std::vector<QWidget *> separators_;
    QWidget *space_ = nullptr;
};

} // namespace pellum
