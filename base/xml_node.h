#pragma once
// The XML node through which every XML document of the program is read and
// written (program files, the border library, language files, web
// conversions). A node wraps one element of a document; nodes handed out are
// new wrappers over the same tree and keep the tree alive.
//
// Loading (file, XML text) parses into a fresh document and replaces this
// node's document only on success; other wrappers keep the tree they were
// made from, so a reload never leaves a wrapper pointing into freed nodes.
//
// Saving writes the indented document in the encoding of the node's code:
// kXmlUtf16LE (FF FE mark, the default), kXmlUtf8 (EF BB BF mark), any other
// value the legacy code page without a mark; kXmlUtf16BE is refused.
// File loads and saves are serialised by one process-wide lock.

#include <QIODevice>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>

namespace sd {

constexpr uint16_t kXmlUtf8 = 0xEFBB;
constexpr uint16_t kXmlUtf16LE = 0xFFFE;
constexpr uint16_t kXmlUtf16BE = 0xFEFF;

// Upper bound of a file or stream read as XML.
constexpr qint64 kXmlReadCap = 256 * 1024 * 1024;

// Raised by GetAttribute for a missing attribute. Readers that use it catch it
// at their own boundary and turn it into a status.
class TXmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IFreeNode;
using FreeNode = std::shared_ptr<IFreeNode>;

class IFreeNode {
public:
    virtual ~IFreeNode() = default;

    // The wrapped pugixml node (null when not valid).
    virtual pugi::xml_node OleNode() const = 0;
    // Replaces the element's content by one text node.
    virtual void SetText(const QString& text) = 0;
    // The element serialised without indentation.
    virtual QString XML() const = 0;
    // Replaces the document by the parsed text (white space preserved) and
    // wraps its root; false with a reason (document unchanged) on a parse error.
    virtual bool SetXML(const QString& xml, QString* err = nullptr) = 0;
    // The element's text: its text children when it holds nothing but text,
    // the value of a text node, else "".
    virtual QString Text() const = 0;

    // Throws TXmlError "xml can not find the Attribute![name]" when missing.
    virtual QString GetAttribute(const QString& name) const = 0;
    virtual std::optional<QString> TryAttribute(const QString& name) const = 0;
    virtual QString AttributeOr(const QString& name, const QString& def) const = 0;
    // Creates or replaces (in place, keeping the attribute order); false for a
    // name that is not a valid XML name or a node that is not an element.
    virtual bool SetAttribute(const QString& name, const QString& value) = 0;
    virtual bool HasAttribute(const QString& name) const = 0;
    virtual int AttributeCount() const = 0;
    // Name of the index-th attribute, "" outside the range.
    virtual QString AttributeName(int index) const = 0;

    virtual QString NodeName() const = 0;
    // Element and text children (comments and processing instructions are not
    // counted, so they never shift list entries).
    virtual int ChildCount() const = 0;
    virtual uint16_t GetCodeNO() const = 0;
    virtual void SetCodeNO(uint16_t code) = 0;

    // Removes every child whose XML equals node's XML, ignoring case.
    // Returns the number removed.
    virtual int DeleteNode(const FreeNode& node) = 0;
    // Exchanges the places of two nodes of this document; false when either is
    // invalid, they belong to different documents, or one contains the other.
    virtual bool SwapNode(const FreeNode& a, const FreeNode& b) = 0;
    // Appends a new element (an invalid node when this one is not an element).
    virtual FreeNode AddChild(const QString& name) = 0;
    // Appends a deep copy of node's element (from any document).
    virtual FreeNode AddChild(const FreeNode& node) = 0;

    // Navigation; out of range or missing gives an invalid node, never null.
    virtual FreeNode ChildNodes(int index) const = 0;
    virtual FreeNode FirstChild() const = 0;
    virtual FreeNode LastChild() const = 0;
    virtual FreeNode Parent() const = 0;
    virtual bool IsValid() const = 0;

    // Replaces the document by the parsed file and wraps its root. Files with a
    // mark or declared as UTF-8/UTF-16 are read as such; others declared in
    // another encoding are read in the legacy code page.
    virtual bool LoadFromFile(const QString& path, QString* err = nullptr) = 0;
    // The same for file contents already in memory (no lock needed).
    virtual bool LoadFromBytes(const QByteArray& bytes, QString* err = nullptr) = 0;
    // Writes the whole document, indented, atomically.
    virtual bool SaveToFile(const QString& path, QString* err = nullptr) = 0;
    // Reads a whole stream as text (by its mark: UTF-8, UTF-16 BE or LE, else
    // the code page) into this element's text; the code becomes kXmlUtf16LE.
    virtual bool LoadTextFromStream(QIODevice& in, QString* err = nullptr) = 0;
    virtual bool SaveToStream(QIODevice& out, QString* err = nullptr) = 0;
    // The bytes SaveToFile/SaveToStream write; nullopt for a refused encoding.
    virtual std::optional<QByteArray> SaveToBytes(QString* err = nullptr) const = 0;

    // Child names separated by "/" from this node; invalid when a step is missing.
    virtual FreeNode SelectSingleNode(const QString& path) const = 0;
    // Text of the node at path; def when missing or empty.
    virtual QString GetNodeText(const QString& path, const QString& def) const = 0;
    // Text of the index-th child of the node at path; def when missing or empty.
    virtual QString GetChildText(const QString& path, int index, const QString& def) const = 0;
    // The element serialised with indentation.
    virtual QString FormatXML() const = 0;
};

class TXMLFreeNode final : public IFreeNode {
public:
    using Doc = std::shared_ptr<pugi::xml_document>;
    TXMLFreeNode(Doc doc, pugi::xml_node node, uint16_t code = kXmlUtf16LE);

    pugi::xml_node OleNode() const override { return FNode; }
    void SetText(const QString& text) override;
    QString XML() const override;
    bool SetXML(const QString& xml, QString* err = nullptr) override;
    QString Text() const override;
    QString GetAttribute(const QString& name) const override;
    std::optional<QString> TryAttribute(const QString& name) const override;
    QString AttributeOr(const QString& name, const QString& def) const override;
    bool SetAttribute(const QString& name, const QString& value) override;
    bool HasAttribute(const QString& name) const override;
    int AttributeCount() const override;
    QString AttributeName(int index) const override;
    QString NodeName() const override;
    int ChildCount() const override;
    uint16_t GetCodeNO() const override { return FCodeNO; }
    void SetCodeNO(uint16_t code) override { FCodeNO = code; }
    int DeleteNode(const FreeNode& node) override;
    bool SwapNode(const FreeNode& a, const FreeNode& b) override;
    FreeNode AddChild(const QString& name) override;
    FreeNode AddChild(const FreeNode& node) override;
    FreeNode ChildNodes(int index) const override;
    FreeNode FirstChild() const override;
    FreeNode LastChild() const override;
    FreeNode Parent() const override;
    bool IsValid() const override { return bool(FNode); }
    bool LoadFromFile(const QString& path, QString* err = nullptr) override;
    bool LoadFromBytes(const QByteArray& bytes, QString* err = nullptr) override;
    bool SaveToFile(const QString& path, QString* err = nullptr) override;
    bool LoadTextFromStream(QIODevice& in, QString* err = nullptr) override;
    bool SaveToStream(QIODevice& out, QString* err = nullptr) override;
    std::optional<QByteArray> SaveToBytes(QString* err = nullptr) const override;
    FreeNode SelectSingleNode(const QString& path) const override;
    QString GetNodeText(const QString& path, const QString& def) const override;
    QString GetChildText(const QString& path, int index, const QString& def) const override;
    QString FormatXML() const override;

    const Doc& document() const { return FDoc; }

private:
    FreeNode wrap(pugi::xml_node n) const;
    bool replace_document(const QByteArray& bytes, unsigned options, QString* err);

    Doc FDoc;
    uint16_t FCodeNO;
    pugi::xml_node FNode;
};

// A new document with one root element of the given name ("Message" for
// general documents, "节目" for program files), wrapped; code kXmlUtf16LE.
FreeNode new_xml_document(const QString& root_name = QStringLiteral("Message"));
// Parses XML text into a new document; nullptr with a reason on failure.
FreeNode parse_xml_document(const QString& xml, QString* err = nullptr);
// Loads a file into a new document; nullptr with a reason on failure.
FreeNode load_xml_document(const QString& path, QString* err = nullptr);
// The document's bytes in the given encoding code (see above); nullopt and
// "tfUnicodeBigEndian Error!" for kXmlUtf16BE.
std::optional<QByteArray> encode_xml_text(const QString& xml, uint16_t code, QString* err = nullptr);

}  // namespace sd
