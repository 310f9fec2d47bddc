/*
 * Implements the pugixml-backed node. Each TXMLFreeNode holds a shared document, one node in it
 * and an encoding code, and navigation hands out fresh wrappers sharing that document. Loads go
 * through replace_document, which picks the parse encoding from the mark or declaration and
 * installs a new document only after a successful parse. Saves write a declaration for the code,
 * print the tree as UTF-8 and re-encode it in encode_utf8_xml. File and stream loads and saves
 * hold one process-wide mutex; in-memory edits and SetXML take no lock.
 */
#include "base/xml_node.h"

#include "base/codepage.h"
#include "base/textfile.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <mutex>
#include <string>
#include <vector>

namespace sd {

namespace {

// Documents are never parsed and written at the same time from the editor,
// the core and worker threads.
std::mutex& xml_file_lock() {
    // A function-local static is built on first use in a thread-safe way, so the lock exists
    // before any file access whatever the static initialisation order.
    static std::mutex m;
    return m;
}

// Collects pugixml output into one std::string; print and save call write in pieces.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

std::string print_node(pugi::xml_node n, bool indent) {
    StringWriter w;
    n.print(w, "\t", indent ? pugi::format_indent : pugi::format_raw, pugi::encoding_utf8);
    return w.out;
}

QString qs(const char* utf8) { return QString::fromUtf8(utf8); }

bool is_text_node(pugi::xml_node n) {
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// Children that count as entries: elements and text.
bool is_listed(pugi::xml_node n) { return n.type() == pugi::node_element || is_text_node(n); }

// XML names as the writer must be able to read them back: a letter, '_' or
// any non-ASCII character first, then also digits, '-' and '.'.
bool valid_xml_name(const QString& name) {
    if (name.isEmpty()) return false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const ushort u = c.unicode();
        if (u >= 0x80) continue;
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_') continue;
        // Digits, '-' and '.' are allowed only after the first character, so "a1" passes and "1a"
        // fails.
        if (i > 0 && ((u >= '0' && u <= '9') || u == '-' || u == '.')) continue;
        return false;
    }
    return true;
}

// The encoding named by an XML declaration at the start of bytes, lower-case;
// "" without a declaration or without an encoding.
std::string declared_encoding(const QByteArray& bytes) {
    // Only a declaration at byte 0 counts; a file starting with white space or a mark gives "".
    if (!bytes.startsWith("<?xml")) return {};
    const qsizetype end = bytes.indexOf("?>");
    // A closing "?>" beyond byte 512 is treated as no declaration.
    if (end < 0 || end > 512) return {};
    const QByteArray decl = bytes.left(end);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0) return {};
    // 8 is the length of "encoding". Spaces, tabs and '=' after it are skipped, so encoding =
    // 'UTF-8' gives "utf-8".
    qsizetype i = at + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '=' || decl[i] == '\t')) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
    const char q = decl[i++];
    const qsizetype close = decl.indexOf(q, i);
    if (close < 0) return {};
    return decl.mid(i, close - i).toLower().toStdString();
}

bool has_mark(const QByteArray& b) {
    // Besides the three byte-order marks, a '<' next to a zero byte suggests unmarked UTF-16 in
    // either byte order. All of these cases are left to pugixml's automatic detection.
    return b.startsWith("\xEF\xBB\xBF") || b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF") ||
           (b.size() >= 2 && ((b[0] == '<' && b[1] == 0) || (b[0] == 0 && b[1] == '<')));
}

std::optional<QByteArray> encode_utf8_xml(const std::string& utf8, uint16_t code, QString* err) {
    switch (code) {
    case kXmlUtf8:
        return QByteArray("\xEF\xBB\xBF") + QByteArray::fromStdString(utf8);
    case kXmlUtf16LE: {
        QStringEncoder enc(QStringConverter::Utf16LE);
        return QByteArray("\xFF\xFE") + QByteArray(enc(QString::fromStdString(utf8)));
    }
    case kXmlUtf16BE:
        if (err) *err = QStringLiteral("tfUnicodeBigEndian Error!");
        return std::nullopt;
    default:
        // Every other code, unknown values included, is converted to the code page and written
        // with no mark.
        return QByteArray::fromStdString(to_codepage_utf8(utf8));
    }
}

// cp is storage owned by the caller, so the returned pointer to the code-page name stays valid
// while the declaration is built.
const char* declaration_encoding(uint16_t code, std::string& cp) {
    if (code == kXmlUtf8) return "UTF-8";
    if (code == kXmlUtf16LE) return "UTF-16";
    cp = codepage();
    return cp.c_str();
}

}  // namespace

std::optional<QByteArray> encode_xml_text(const QString& xml, uint16_t code, QString* err) {
    return encode_utf8_xml(xml.toStdString(), code, err);
}

TXMLFreeNode::TXMLFreeNode(Doc doc, pugi::xml_node node, uint16_t code)
    : FDoc(std::move(doc)), FCodeNO(code), FNode(node) {}

FreeNode TXMLFreeNode::wrap(pugi::xml_node n) const {
    // Every wrapper shares FDoc and inherits this node's code, so the tree lives as long as any
    // handed-out node.
    return std::make_shared<TXMLFreeNode>(FDoc, n, FCodeNO);
}

void TXMLFreeNode::SetText(const QString& text) {
    if (!FNode) return;
    if (is_text_node(FNode)) {
        // A text node just takes the new value. An element loses all its children (elements,
        // comments, text) and gets one text child. Any other node type is left unchanged.
        FNode.set_value(text.toUtf8().constData());
        return;
    }
    if (FNode.type() != pugi::node_element) return;
    while (FNode.first_child()) FNode.remove_child(FNode.first_child());
    FNode.append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
}

QString TXMLFreeNode::XML() const {
    if (!FNode) return {};
    return QString::fromStdString(print_node(FNode, false));
}

QString TXMLFreeNode::FormatXML() const {
    if (!FNode) return {};
    return QString::fromStdString(print_node(FNode, true));
}

bool TXMLFreeNode::replace_document(const QByteArray& bytes, unsigned options, QString* err) {
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_encoding enc = pugi::encoding_auto;
    QByteArray text = bytes;
    // Without a mark, the declaration decides. None, or UTF-8, parses as UTF-8. UTF-16 and Latin-1
    // declarations are left to encoding_auto. Any other encoding name is converted from the code
    // page to UTF-8 before parsing.
    if (!has_mark(bytes)) {
        const std::string declared = declared_encoding(bytes);
        if (declared.empty() || declared == "utf-8" || declared == "utf8") {
            enc = pugi::encoding_utf8;
        } else if (declared.rfind("utf-16", 0) != 0 && declared != "iso-8859-1" && declared != "latin1") {
            // Old files name the Windows code page; read them in ours.
            text = QByteArray::fromStdString(from_codepage_utf8(std::string_view(bytes.constData(), size_t(bytes.size()))));
            enc = pugi::encoding_utf8;
        }
    }
    const pugi::xml_parse_result r = doc->load_buffer(text.constData(), size_t(text.size()), options, enc);
    if (!r) {
        if (err) *err = QStringLiteral("xml parse error: %1 at offset %2").arg(qs(r.description())).arg(qlonglong(r.offset));
        return false;
    }
    // A document holding only comments or a declaration parses without error but has no element,
    // so it is refused here.
    pugi::xml_node root = doc->document_element();
    if (!root) {
        if (err) *err = QStringLiteral("xml parse error: no root element");
        return false;
    }
    FDoc = std::move(doc);
    FNode = root;
    return true;
}

bool TXMLFreeNode::SetXML(const QString& xml, QString* err) {
    // parse_ws_pcdata keeps white-space-only text nodes; the file and byte loads do not pass it
    // and so drop them.
    return replace_document(xml.toUtf8(), pugi::parse_default | pugi::parse_ws_pcdata, err);
}

QString TXMLFreeNode::Text() const {
    if (!FNode) return {};
    if (is_text_node(FNode)) return qs(FNode.value());
    if (FNode.type() != pugi::node_element) return {};
    QString out;
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling()) {
        // Comments are skipped and text and CDATA pieces are joined, so <a>x<!--c-->y</a> gives
        // "xy". Any child element makes the whole result "".
        if (is_text_node(c))
            out += qs(c.value());
        else if (c.type() == pugi::node_element)
            return {};
    }
    return out;
}

std::optional<QString> TXMLFreeNode::TryAttribute(const QString& name) const {
    if (!FNode) return std::nullopt;
    const pugi::xml_attribute a = FNode.attribute(name.toUtf8().constData());
    if (!a) return std::nullopt;
    return qs(a.value());
}

QString TXMLFreeNode::GetAttribute(const QString& name) const {
    auto v = TryAttribute(name);
    if (!v) throw TXmlError("xml can not find the Attribute![" + name.toStdString() + "]");
    return *v;
}

QString TXMLFreeNode::AttributeOr(const QString& name, const QString& def) const {
    return TryAttribute(name).value_or(def);
}

bool TXMLFreeNode::SetAttribute(const QString& name, const QString& value) {
    if (!FNode || FNode.type() != pugi::node_element || !valid_xml_name(name)) return false;
    const QByteArray n = name.toUtf8();
    pugi::xml_attribute a = FNode.attribute(n.constData());
    if (!a) a = FNode.append_attribute(n.constData());
    return a.set_value(value.toUtf8().constData());
}

bool TXMLFreeNode::HasAttribute(const QString& name) const { return TryAttribute(name).has_value(); }

int TXMLFreeNode::AttributeCount() const {
    int n = 0;
    for (pugi::xml_attribute a = FNode.first_attribute(); a; a = a.next_attribute()) ++n;
    return n;
}

QString TXMLFreeNode::AttributeName(int index) const {
    if (index < 0) return {};
    int i = 0;
    for (pugi::xml_attribute a = FNode.first_attribute(); a; a = a.next_attribute(), ++i)
        if (i == index) return qs(a.name());
    return {};
}

QString TXMLFreeNode::NodeName() const { return FNode ? qs(FNode.name()) : QString(); }

int TXMLFreeNode::ChildCount() const {
    int n = 0;
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling())
        if (is_listed(c)) ++n;
    return n;
}

int TXMLFreeNode::DeleteNode(const FreeNode& node) {
    if (!FNode || !node || !node->IsValid()) return 0;
    // Matching is by serialised text, not identity. For example, deleting <A/> also removes a
    // sibling <a/>, and the node passed in need not belong to this document.
    const QString target = node->XML();
    std::vector<pugi::xml_node> doomed;
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling())
        if (is_listed(c) && QString::fromStdString(print_node(c, false)).compare(target, Qt::CaseInsensitive) == 0)
            doomed.push_back(c);
    for (auto& c : doomed) FNode.remove_child(c);
    return int(doomed.size());
}

bool TXMLFreeNode::SwapNode(const FreeNode& a, const FreeNode& b) {
    if (!a || !b) return false;
    pugi::xml_node na = a->OleNode(), nb = b->OleNode();
    if (!na || !nb || na.root() != nb.root()) return false;
    if (na == nb) return true;
    // Moving a node into its own subtree cannot work, so nesting in either direction is refused.
    for (pugi::xml_node p = na.parent(); p; p = p.parent())
        if (p == nb) return false;
    for (pugi::xml_node p = nb.parent(); p; p = p.parent())
        if (p == na) return false;
    pugi::xml_node pa = na.parent();
    if (!pa || !nb.parent()) return false;
    // A marker keeps na's place while na moves to nb's.
    pugi::xml_node marker = pa.insert_child_before(pugi::node_pcdata, na);
    if (!marker) return false;
    nb.parent().insert_move_before(na, nb);
    pa.insert_move_before(nb, marker);
    pa.remove_child(marker);
    return true;
}

FreeNode TXMLFreeNode::AddChild(const QString& name) {
    // Failure returns a wrapper over a null node, never nullptr, so calls can be chained.
    if (!FNode || FNode.type() != pugi::node_element || !valid_xml_name(name)) return wrap({});
    return wrap(FNode.append_child(name.toUtf8().constData()));
}

FreeNode TXMLFreeNode::AddChild(const FreeNode& node) {
    if (!FNode || FNode.type() != pugi::node_element || !node || !node->IsValid()) return wrap({});
    const pugi::xml_node src = node->OleNode();
    // Copying an ancestor into itself would never end.
    for (pugi::xml_node p = FNode; p; p = p.parent())
        if (p == src) return wrap({});
    return wrap(FNode.append_copy(src));
}

FreeNode TXMLFreeNode::ChildNodes(int index) const {
    // The index counts listed children only. With children [comment, <a>, text], index 0 is <a>
    // and index 1 is the text.
    if (index < 0) return wrap({});
    int i = 0;
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling()) {
        if (!is_listed(c)) continue;
        if (i++ == index) return wrap(c);
    }
    return wrap({});
}

FreeNode TXMLFreeNode::FirstChild() const { return ChildNodes(0); }

FreeNode TXMLFreeNode::LastChild() const {
    for (pugi::xml_node c = FNode.last_child(); c; c = c.previous_sibling())
        if (is_listed(c)) return wrap(c);
    return wrap({});
}

FreeNode TXMLFreeNode::Parent() const {
    pugi::xml_node p = FNode.parent();
    // The document element's parent is the document node, not an element, so Parent of the root is
    // invalid. The parent of a null node is null and also gives invalid.
    if (p.type() != pugi::node_element) return wrap({});
    return wrap(p);
}

bool TXMLFreeNode::LoadFromFile(const QString& path, QString* err) {
    // The lock spans both reading and parsing, so no other file or stream load or save runs in
    // between.
    std::lock_guard<std::mutex> lock(xml_file_lock());
    auto bytes = read_file_bytes(path, kXmlReadCap);
    if (!bytes) {
        if (err) *err = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QString why;
    if (!replace_document(*bytes, pugi::parse_default, &why)) {
        if (err) *err = path + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}

bool TXMLFreeNode::LoadFromBytes(const QByteArray& bytes, QString* err) {
    if (bytes.size() > kXmlReadCap) {
        if (err) *err = QStringLiteral("xml too large");
        return false;
    }
    return replace_document(bytes, pugi::parse_default, err);
}

std::optional<QByteArray> TXMLFreeNode::SaveToBytes(QString* err) const {
    if (!FDoc) {
        if (err) *err = QStringLiteral("no document");
        return std::nullopt;
    }
    if (FCodeNO == kXmlUtf16BE) {
        if (err) *err = QStringLiteral("tfUnicodeBigEndian Error!");
        return std::nullopt;
    }
    StringWriter w;
    std::string cp;
    // The declaration is written by hand so it names the output encoding, and
    // format_no_declaration suppresses pugixml's own. cp keeps the code-page name alive until this
    // line is built.
    w.out = std::string("<?xml version=\"1.0\" encoding=\"") + declaration_encoding(FCodeNO, cp) + "\"?>\n";
    FDoc->save(w, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return encode_utf8_xml(w.out, FCodeNO, err);
}

bool TXMLFreeNode::SaveToFile(const QString& path, QString* err) {
    std::lock_guard<std::mutex> lock(xml_file_lock());
    auto bytes = SaveToBytes(err);
    if (!bytes) return false;
    if (!write_file_atomic(path, *bytes)) {
        if (err) *err = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

bool TXMLFreeNode::LoadTextFromStream(QIODevice& in, QString* err) {
    std::lock_guard<std::mutex> lock(xml_file_lock());
    // Reading cap + 1 bytes tells an over-long stream apart from one of exactly cap bytes.
    const QByteArray raw = in.read(kXmlReadCap + 1);
    if (raw.size() > kXmlReadCap) {
        if (err) *err = QStringLiteral("stream too large");
        return false;
    }
    QString text;
    if (raw.size() >= 2 && uchar(raw[0]) == 0xEF && uchar(raw[1]) == 0xBB) {
        text = QString::fromUtf8(raw.mid(3));
    } else if (raw.size() >= 2 && uchar(raw[0]) == 0xFE && uchar(raw[1]) == 0xFF) {
        QStringDecoder dec(QStringConverter::Utf16BE);
        // '& ~1' rounds the length down to whole UTF-16 units, so 7 bytes after the mark become 6.
        text = dec(raw.mid(2, (raw.size() - 2) & ~qsizetype(1)));
    } else if (raw.size() >= 2 && uchar(raw[0]) == 0xFF && uchar(raw[1]) == 0xFE) {
        QStringDecoder dec(QStringConverter::Utf16LE);
        text = dec(raw.mid(2, (raw.size() - 2) & ~qsizetype(1)));
    } else {
        text = from_codepage(std::string_view(raw.constData(), size_t(raw.size())));
    }
    // The decoded text is not parsed; it replaces this element's children or this text node's
    // value.
    SetText(text);
    // The node is marked for UTF-16 LE saving whatever encoding the stream had.
    FCodeNO = kXmlUtf16LE;
    return true;
}

bool TXMLFreeNode::SaveToStream(QIODevice& out, QString* err) {
    std::lock_guard<std::mutex> lock(xml_file_lock());
    auto bytes = SaveToBytes(err);
    if (!bytes) return false;
    if (out.write(*bytes) != bytes->size()) {
        if (err) *err = QStringLiteral("write failed");
        return false;
    }
    return true;
}

FreeNode TXMLFreeNode::SelectSingleNode(const QString& path) const {
    pugi::xml_node n = FNode;
    // Empty steps are skipped, so "a//b/" and "/a/b" both mean a then b. child() matches names
    // case-sensitively and takes the first match.
    for (const QString& step : path.split(u'/', Qt::SkipEmptyParts)) {
        if (!n) break;
        n = n.child(step.toUtf8().constData());
    }
    return wrap(n);
}

QString TXMLFreeNode::GetNodeText(const QString& path, const QString& def) const {
    const FreeNode n = SelectSingleNode(path);
    // SelectSingleNode never returns nullptr, so Text runs on an invalid wrapper, gives "", and a
    // missing node turns into def.
    const QString t = n->Text();
    return t.isEmpty() ? def : t;
}

QString TXMLFreeNode::GetChildText(const QString& path, int index, const QString& def) const {
    const FreeNode n = SelectSingleNode(path);
    const QString t = n->ChildNodes(index)->Text();
    return t.isEmpty() ? def : t;
}

FreeNode new_xml_document(const QString& root_name) {
    auto doc = std::make_shared<pugi::xml_document>();
    // An invalid name falls back to "Message" rather than failing, so the result always has a root
    // element.
    const QString name = valid_xml_name(root_name) ? root_name : QStringLiteral("Message");
    pugi::xml_node root = doc->append_child(name.toUtf8().constData());
    return std::make_shared<TXMLFreeNode>(std::move(doc), root);
}

FreeNode parse_xml_document(const QString& xml, QString* err) {
    // Starts from an empty document and a null node, and SetXML fills both only on success. On
    // failure the caller gets nullptr, not an invalid node.
    auto node = std::make_shared<TXMLFreeNode>(std::make_shared<pugi::xml_document>(), pugi::xml_node());
    if (!node->SetXML(xml, err)) return nullptr;
    return node;
}

FreeNode load_xml_document(const QString& path, QString* err) {
    auto node = std::make_shared<TXMLFreeNode>(std::make_shared<pugi::xml_document>(), pugi::xml_node());
    if (!node->LoadFromFile(path, err)) return nullptr;
    return node;
}

}  // namespace sd
