#pragma once

// Turns a Word document (.docx) into a note: a title, a Markdown body, the
// pictures to attach and the number of pictures left out. Headings, lists
// with Word's running numbers, check boxes, quotes, code, bold, italic and
// struck text, safe links and pipe tables survive; footnotes and endnotes follow the
// text under a divider, with a marker where each stood; everything else
// becomes plain paragraphs.

#include "import/DocxZip.h"
#include "import/XmlNode.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace pellum {

enum class DocxError { locked, unreadable };

class DocxException : public std::exception {
public:
    explicit DocxException(DocxError error)
        : error_(error)
    { }
    DocxError error() const { return error_; }
    const char *what() const noexcept override;

private:
    DocxError error_;
};

// Attribute values and style names as the Word readers read them.
double parseXmlNumber(QStringView text);
std::optional<bool> parseOnOffAttribute(const std::optional<XmlNode> &element);
QString formatListNumber(double number);
QString asciiLowercased(QStringView text);
bool scalarsEqual(QStringView a, QStringView b);
std::optional<QString> isAllowedLinkTarget(const std::optional<QString> &target);
bool containsSpaceOrAngleBracket(QStringView text);

struct DocxMarkdown {
    struct Style {
        QString name; // the display name, lowercased in ASCII only
        std::optional<QString> basedOn;
        std::optional<double> outline;
        std::optional<QString> numId;
        double ilvl = 0;
        std::optional<bool> bold;
        std::optional<bool> italic;
    };
    using StyleTable = QHash<QString, Style>;

    struct Level {
        QString format = QStringLiteral("decimal");
        double start = 1;
    };
    // Levels are keyed by their number; NaN is never a key.
    using LevelMap = std::map<double, Level>;
    // Word counts the paragraphs of every numbering instance (w:num) that
    // uses one list definition (w:abstractNum) together: a list that goes
    // on after a break, or one level of it, may be written as an instance
    // of its own. An instance restarts the count of a level only where it
    // says so (a start override), once, at its first paragraph there.
    struct Numbering {
        // Instance id to its levels: the definition's, with the instance's
        // own level overrides.
        QHash<QString, LevelMap> formats;
        // Instance id to the definition whose counters it shares.
        QHash<QString, QString> lists;
        // Instance id to the levels it restarts, with their first numbers.
        QHash<QString, std::map<double, double>> restarts;
        // The (instance, level) restarts already made.
        std::set<std::pair<QString, double>> restarted;
        // Definition id to the last number written at each level.
        QHash<QString, std::map<double, double>> counters;
    };

    struct Rel {
        QString target;
        bool external = false;
    };

    struct Doc {
        StyleTable styles;
        Numbering numbering;
        QHash<QString, Rel> rels;
        QStringList images;
        QSet<QString> listedImages;
        std::int64_t skipped = 0;
        // UTF-8 bytes of the body written so far, to bound the output.
        std::int64_t bodyBytes = 0;
        // The footnotes and endnotes by id, and the ones referred to, in
        // the order of their markers (numbered from 1).
        // Each kind of note has relationships of its own.
        struct Notes {
            QHash<QString, XmlNode> byID;
            QHash<QString, Rel> rels;
        };
        Notes footnotes;
        Notes endnotes;
        std::vector<std::pair<XmlNode, const Notes *>> notesReferred;
        // While a note's own text is read: references there are no markers.
        bool inNote = false;
    };

    struct Seg {
        QString text;
        bool bold = false;
        bool italic = false;
        std::optional<QString> link;
        // In a character style for code ("Verbatim Char", "Source Text").
        bool code = false;
        bool struck = false;
    };
    using Segments = std::vector<Seg>;

    // code: one line of a code block, in a paragraph style for code
    // ("Preformatted Text", "Source Code"); its text is the line as written.
    enum class Kind { title, heading, item, text, code };
    struct Block {
        Kind kind = Kind::text;
        double level = 0;
        QString text;
        QString raw;
    };

    struct Result {
        QString title;
        QString body;
        QStringList images;
        std::int64_t skipped = 0;
    };

    enum class StyleProperty { outline, numId, bold, italic };
    using StyleValue = std::variant<std::monostate, double, QString, bool>;

    static constexpr std::int64_t partLimit = 33'554'432;
    static constexpr std::int64_t maxElements = 2'000'000;
    static constexpr std::int64_t bodyLimit = 33'554'432;

    // Throws DocxException.
    static std::shared_ptr<DocxZip> open(QByteArray bytes);
    static Result convert(DocxZip &zip, const QString &fallbackTitle);

    // Styles and numbering.
    static StyleTable parseStyles(const std::optional<XmlNode> &root);
    static Numbering parseNumbering(const std::optional<XmlNode> &root);
    static StyleValue findInStyleChain(const std::optional<QString> &styleID, const StyleTable &styles,
        StyleProperty property);
    // The list level of the first style in the chain that has a numbering.
    static std::optional<double> ilvlInStyleChain(const std::optional<QString> &styleID, const StyleTable &styles);
    static std::optional<QString> listMarker(double ilvl, Numbering &numbering, const QString &numID);
    static std::optional<double> headingLevelFromStyleName(QStringView name);

    // Paragraph content.
    static void collectSegments(Doc &doc, const XmlNode &element, const std::optional<QString> &link,
        Segments &segments);
    static void readRun(Doc &doc, const XmlNode &run, const std::optional<QString> &link, Segments &segments);
    // The marker of a footnote or endnote reference, "[n]", or none for an
    // unknown note.
    static std::optional<QString> noteMarker(Doc &doc, const XmlNode &reference);
    // The notes referred to, in order, under a divider: "[n] " and the
    // note's paragraphs in one line each; empty without notes.
    static QString notesSection(Doc &doc);
    static void collectImages(Doc &doc, const XmlNode &element);
    static void addImage(Doc &doc, const std::optional<QString> &relationshipID);
    static Segments normalizeSegments(const Segments &segments);
    static QString plainText(const Segments &segments);
    static QString segmentsMarkdown(const Segments &segments, bool atLineStart);
    static std::optional<QString> tableBlock(Doc &doc, const XmlNode &table);
    static QString cellText(Doc &doc, const XmlNode &cell);
    // The inline Markdown of each paragraph inside the element, at any
    // depth, in order; empty paragraphs give none.
    static QStringList paragraphsMarkdown(Doc &doc, const XmlNode &element);

    // Blocks.
    static void collectBlocks(Doc &doc, const XmlNode &element, std::vector<Block> &blocks);
    static std::optional<Block> paragraphBlock(Doc &doc, const XmlNode &paragraph);
    static Segments dropLeadingMarker(const Segments &segments);
    // The text of a paragraph in a code style: its characters as written,
    // line breaks and tabs included, without control characters.
    static QString codeText(const Segments &segments);
    // Paragraph styles whose paragraphs are quotes and code lines, and
    // character styles whose runs are code, by their lowercased names.
    static bool isQuoteStyle(QStringView name);
    static bool isCodeStyle(QStringView name);
    static bool isCodeCharacterStyle(QStringView name);
};

} // namespace pellum
