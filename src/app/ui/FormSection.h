#pragma once

// The grouped form of the settings window as every section draws it, also
// the sections made outside the settings window (the AI key, the backup):
// the header's size and inset, the card behind the rows and the size of the
// help texts.

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace pellum {

inline constexpr double kSectionHeaderSize = 12.5;
// The header's inset from the card's edge.
inline constexpr int kSectionHeaderInset = 4;
// Help texts under and inside a section.
inline constexpr double kFootnoteSize = 11.5;

// The card behind a section's rows: the surface colour in a rounded
// rectangle with a hairline, the rows laid out top to bottom inside it.
class SectionCard final : public QWidget {
    Q_OBJECT

public:
    explicit SectionCard(QWidget *parent = nullptr);
    QVBoxLayout *rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *rows_;
};

// Sets a section header's font and inset (its colour is the caller's).
void styleSectionHeader(QLabel *header);

} // namespace pellum
