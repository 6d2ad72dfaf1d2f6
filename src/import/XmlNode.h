#pragma once

// A small XML reader for the parts of Word documents: UTF-8 only, namespace
// prefixes dropped from names, no namespaces resolved, every document type
// declaration refused. The tree lives in one arena owned by the parsed
// document; nodes are cheap handles into it.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pellum {

struct ImportTestAccess;

enum class XmlError { malformed, doctype, tooLarge };

class XmlException : public std::exception {
public:
    explicit XmlException(XmlError error)
        : error_(error)
    { }
    XmlError error() const { return error_; }
    const char *what() const noexcept override;

private:
    XmlError error_;
};

struct XmlTree;

class XmlNode {
public:
    // One kid: a piece of character data or a child element.
    class Kid;

    // Parses one part; the largest number of start tags (empty ones
    // included) is maxElements. Throws XmlException; nothing partial is
    // returned.
    static XmlNode parse(QByteArrayView data, std::int64_t maxElements);

    // Replaces entity and character references in a range of bytes.
    static QString decodeEntities(QByteArrayView bytes);

    QString name() const;
    std::vector<Kid> kids() const;

    // The first child element of that name (canonically equivalent names
    // are equal), or none.
    std::optional<XmlNode> child(QStringView name) const;
    std::vector<XmlNode> childNodes() const;
    // The value of the last attribute of that name, or none.
    std::optional<QString> attribute(QStringView name) const;

    // The value of the attribute "val" of the child of that name: a common
    // step of the Word readers.
    std::optional<QString> childValue(QStringView childName) const;

private:
    friend struct pellum::ImportTestAccess;

    // (name, value) in document order, duplicates kept.
    std::vector<std::pair<QString, QString>> attributes() const;

    XmlNode(std::shared_ptr<const XmlTree> tree, std::int32_t index)
        : tree_(std::move(tree))
        , index_(index)
    { }

    std::shared_ptr<const XmlTree> tree_;
    std::int32_t index_ = 0;
    friend class XmlParser;
};

class XmlNode::Kid {
public:
    bool isText() const { return !node_.has_value(); }
    const QString &text() const { return text_; }
    const XmlNode &node() const { return *node_; }

private:
    explicit Kid(QString text)
        : text_(std::move(text))
    { }
    explicit Kid(XmlNode node)
        : node_(std::move(node))
    { }
    QString text_;
    std::optional<XmlNode> node_;
    friend class XmlNode;
};

} // namespace pellum
