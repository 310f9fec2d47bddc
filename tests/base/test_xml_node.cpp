/*
 * Tests the XML node wrapper used for program documents. The tests build trees through FreeNode
 * handles and cover attribute order and name checks, saving under each encoding code, and reading
 * text by its byte-order mark. They also cover path lookups with defaults, replacing a document
 * from text or from a file, deleting, swapping and copying nodes, and saving and loading one file
 * from several threads at once. sample_program gives a shared document with non-ASCII names and a
 * text full of markup characters, so every round trip also checks escaping. Tests that switch the
 * code page to GBK restore the earlier one afterwards, because codepage() is shared state that
 * other tests read.
 */
#include "base/xml_node.h"

#include "base/codepage.h"
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

using namespace sd;

// gtest finds PrintTo by argument-dependent lookup, so it must sit in QString's namespace for a
// failing check to print the text instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// An unreadable file yields an empty array, and an empty array never starts with any of the
// expected prefixes.
QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

FreeNode sample_program() {
    FreeNode root = new_xml_document(QStringLiteral("节目"));
    root->SetAttribute("节目名称", "演示");
    root->SetAttribute("节目号", "5");
    root->SetAttribute("宽度", "64");
    FreeNode region = root->AddChild(QStringLiteral("分区"));
    region->SetAttribute("名称", "分区1");
    region->SetAttribute("X", "0");
    FreeNode text = region->AddChild(QStringLiteral("文本"));
    text->SetAttribute("内容类型", "$01");
    // The text mixes '<', '>', '&' and quotes, so saving must escape them and loading must restore
    // them exactly.
    text->SetText("%0xsign0x%你好 <world> & \"quotes\"");
    return root;
}

}  // namespace

TEST(XmlNode, NewDocumentHasRootAndDefaultEncoding) {
    FreeNode doc = new_xml_document();
    EXPECT_TRUE(doc->IsValid());
    EXPECT_EQ(doc->NodeName(), "Message");
    EXPECT_EQ(doc->GetCodeNO(), kXmlUtf16LE);
    // The root's parent is an invalid wrapper rather than a null handle, so calling methods on it
    // is allowed.
    EXPECT_FALSE(doc->Parent()->IsValid());
}

TEST(XmlNode, AttributesKeepOrderAndMissingOneRaises) {
    FreeNode n = new_xml_document("a");
    for (const char* k : {"z", "b", "m"}) n->SetAttribute(k, k);
    n->SetAttribute("b", "replaced");  // in place, not moved to the end
    ASSERT_EQ(n->AttributeCount(), 3);
    EXPECT_EQ(n->AttributeName(0), "z");
    EXPECT_EQ(n->AttributeName(1), "b");
    EXPECT_EQ(n->AttributeName(2), "m");
    // An index past the end gives an empty name, whereas GetAttribute below raises an error for a
    // missing name.
    EXPECT_EQ(n->AttributeName(3), "");
    EXPECT_EQ(n->GetAttribute("b"), "replaced");
    EXPECT_TRUE(n->HasAttribute("m"));
    try {
        n->GetAttribute("宽度");
        FAIL() << "no error raised";
    } catch (const TXmlError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("xml can not find the Attribute![宽度]"));
    }
    // Names that would make the file unreadable are refused.
    EXPECT_FALSE(n->SetAttribute("a b", "x"));
    // A name starting with a digit is refused just like one with a space, and neither adds an
    // attribute, as the count check below shows.
    EXPECT_FALSE(n->SetAttribute("1x", "x"));
    // A refused child name still returns a wrapper, only an invalid one.
    EXPECT_FALSE(n->AddChild(QStringLiteral("<bad>"))->IsValid());
    EXPECT_EQ(n->AttributeCount(), 3);
}

TEST(XmlNode, SaveEncodingsByCode) {
    const std::string saved_cp = codepage();
    ASSERT_TRUE(set_codepage("GBK"));
    QTemporaryDir dir;
    struct Case { uint16_t code; QByteArray prefix; };
    // The UTF-16LE case begins with its mark and the declaration in two-byte units, and UTF-8
    // begins with its mark. Code 0 writes in the current code page with no mark, and an unknown
    // code such as 0x1234 gives the same code-page declaration.
    const Case cases[] = {
        {kXmlUtf16LE, QByteArray("\xFF\xFE<\0?\0x\0m\0l\0", 12)},
        {kXmlUtf8, QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>")},
        {0, QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?>\n<\xBD\xDA\xC4\xBF ")},  // 节目 in GBK
        {0x1234, QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FreeNode doc = sample_program();
        // The text is captured before SetCodeNO, so the comparison shows that the encoding changes
        // only the bytes on disk and not the tree.
        const QString before = doc->XML();
        doc->SetCodeNO(c.code);
        const QString path = dir.filePath(QString::number(c.code) + ".xml");
        QString err;
        ASSERT_TRUE(doc->SaveToFile(path, &err)) << err.toStdString();
        const QByteArray bytes = file_bytes(path);
        // On failure this prints the first 60 bytes in hex, which is enough to see the mark and
        // the declaration.
        EXPECT_TRUE(bytes.startsWith(c.prefix)) << bytes.left(60).toHex().toStdString();
        // Every encoding reads back to the same document.
        FreeNode again = load_xml_document(path, &err);
        ASSERT_TRUE(again) << err.toStdString();
        EXPECT_EQ(again->XML(), before);
    }
    set_codepage(saved_cp);
}

// Big-endian UTF-16 is refused both when saving to a file and when saving to a stream, and neither
// path writes anything.
TEST(XmlNode, BigEndianIsRefusedAndNothingWritten) {
    QTemporaryDir dir;
    FreeNode doc = sample_program();
    doc->SetCodeNO(kXmlUtf16BE);
    QString err;
    EXPECT_FALSE(doc->SaveToFile(dir.filePath("be.xml"), &err));
    EXPECT_EQ(err, "tfUnicodeBigEndian Error!");
    EXPECT_FALSE(QFile::exists(dir.filePath("be.xml")));
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    EXPECT_FALSE(doc->SaveToStream(buf, &err));
    EXPECT_TRUE(buf.data().isEmpty());
}

TEST(XmlNode, DefaultSaveIsByteStableAndIndented) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.xml"), b = dir.filePath("b.xml");
    // This saves with the document's default code, which these checks expect to produce a UTF-16LE
    // file with its mark.
    ASSERT_TRUE(sample_program()->SaveToFile(a));
    FreeNode loaded = load_xml_document(a);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->SaveToFile(b));
    const QByteArray bytes = file_bytes(a);
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Saving a loaded copy gives identical bytes, so a load followed by a save changes nothing.
    EXPECT_EQ(bytes, file_bytes(b));
    // FormatXML puts each child on a new line indented by a tab, while XML() stays on a single
    // line.
    EXPECT_TRUE(loaded->FormatXML().contains("\n\t<分区"));
    EXPECT_FALSE(loaded->XML().contains('\n'));
    EXPECT_EQ(loaded->SelectSingleNode("分区/文本")->Text(), "%0xsign0x%你好 <world> & \"quotes\"");
}

TEST(XmlNode, LoadTextFromStreamByMark) {
    const std::string saved_cp = codepage();
    ASSERT_TRUE(set_codepage("GBK"));
    struct Case { QByteArray bytes; QString text; };
    // The cases are: a UTF-8 mark, a big-endian UTF-16 mark, a little-endian mark, a little-endian
    // mark with an odd trailing byte, bytes with no mark that are read in the code page, and an
    // empty stream.
    const Case cases[] = {
        {QByteArray("\xEF\xBB\xBF\xE4\xBD\xA0\xE5\xA5\xBD"), QStringLiteral("你好")},
        {QByteArray("\xFE\xFF\x4F\x60\x59\x7D", 6), QStringLiteral("你好")},
        {QByteArray("\xFF\xFE\x60\x4F\x7D\x59", 6), QStringLiteral("你好")},
        {QByteArray("\xFF\xFE\x60\x4F\x7D", 5), QStringLiteral("你")},  // odd tail dropped
        {QByteArray("\xC4\xE3\xBA\xC3"), QStringLiteral("你好")},          // code page
        {QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        FreeNode n = new_xml_document("t");
        // The code is set to UTF-8 first, so the check below shows that loading always sets it
        // back to UTF-16LE, whatever mark the input had.
        n->SetCodeNO(kXmlUtf8);
        QByteArray data = c.bytes;
        QBuffer in(&data);
        in.open(QIODevice::ReadOnly);
        ASSERT_TRUE(n->LoadTextFromStream(in));
        EXPECT_EQ(n->Text(), c.text) << c.bytes.toHex().toStdString();
        EXPECT_EQ(n->GetCodeNO(), kXmlUtf16LE);
    }
    set_codepage(saved_cp);
}

TEST(XmlNode, PathsAndDefaults) {
    QString err;
    // The document holds comments, an empty element and mixed content, which covers each way a
    // lookup can fall back to its default.
    FreeNode doc = parse_xml_document(
        "<lang Name=\"x\"><message><a>text a</a><empty></empty></message>"
        "<setting><state><i>one</i><i>two</i><!-- note --><i>three</i></state></setting>"
        "<mixed>before<b/>after</mixed></lang>", &err);
    ASSERT_TRUE(doc) << err.toStdString();
    struct Case { QString path; int index; QString expect; };
    // An index of -1 selects GetNodeText on the path, while 0 and above select GetChildText.
    // Leading, doubled and trailing slashes in a path are ignored.
    const Case cases[] = {
        {"message/a", -1, "text a"},
        {"/message//a/", -1, "text a"},
        {"message/empty", -1, "def"},
        {"message/missing", -1, "def"},
        {"nothing/at/all", -1, "def"},
        {"mixed", -1, "def"},          // not a text element
        {"setting/state", 0, "one"},
        {"setting/state", 2, "three"},  // the comment is not an entry
        {"setting/state", 3, "def"},
        {"setting/missing", 0, "def"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        if (c.index >= 0)
            EXPECT_EQ(doc->GetChildText(c.path, c.index, "def"), c.expect);
        else
            EXPECT_EQ(doc->GetNodeText(c.path, "def"), c.expect);
    }
    EXPECT_EQ(doc->GetNodeText("setting/state", "def"), "def");  // holds elements, no text
    // The count is three rather than four, because the comment between the second and third <i> is
    // not counted as a child.
    EXPECT_EQ(doc->SelectSingleNode("setting/state")->ChildCount(), 3);
    EXPECT_EQ(doc->SelectSingleNode("setting/state")->LastChild()->Text(), "three");
    EXPECT_EQ(doc->SelectSingleNode("setting/state")->FirstChild()->Parent()->NodeName(), "state");
    EXPECT_FALSE(doc->SelectSingleNode("message/none")->IsValid());
    // A missing path and an index of 99 both give invalid wrappers instead of errors.
    EXPECT_FALSE(doc->ChildNodes(99)->IsValid());
}

TEST(XmlNode, SetXmlKeepsWhiteSpaceAndFailureKeepsDocument) {
    FreeNode doc = new_xml_document("first");
    // SetXML replaces the whole document, including the root's name.
    ASSERT_TRUE(doc->SetXML("<r>\n  <c>  padded  </c>\n</r>"));
    EXPECT_EQ(doc->NodeName(), "r");
    EXPECT_EQ(doc->ChildCount(), 3);  // white space text kept
    EXPECT_EQ(doc->GetNodeText("c", ""), "  padded  ");
    QString err;
    // A parse failure fills err and leaves the previous tree in place, as the root name check
    // below confirms.
    EXPECT_FALSE(doc->SetXML("<r><unclosed></r>", &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(doc->NodeName(), "r");
    EXPECT_FALSE(doc->SetXML("", &err));
    // Text with no element is not a document, so the parse gives an empty handle.
    EXPECT_FALSE(parse_xml_document("just text"));
}

TEST(XmlNode, ReloadLeavesOldWrappersUsable) {
    QTemporaryDir dir;
    const QString path = dir.filePath("x.xml");
    ASSERT_TRUE(parse_xml_document("<other><k>v</k></other>")->SaveToFile(path));
    FreeNode doc = sample_program();
    // The region handle is taken from the tree before the reload.
    FreeNode region = doc->SelectSingleNode("分区");
    ASSERT_TRUE(doc->LoadFromFile(path));
    EXPECT_EQ(doc->GetNodeText("k", ""), "v");
    // The region wrapper still reads the tree it came from.
    EXPECT_EQ(region->GetAttribute("名称"), "分区1");

    QFile bad(dir.filePath("bad.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<a><b></a>");
    bad.close();
    QString err;
    // A malformed file and a missing file both fail, the malformed one with its name in err, and
    // the document keeps the tree from the last good load.
    EXPECT_FALSE(doc->LoadFromFile(bad.fileName(), &err));
    EXPECT_TRUE(err.contains("bad.xml"));
    EXPECT_FALSE(doc->LoadFromFile(dir.filePath("missing.xml"), &err));
    EXPECT_EQ(doc->GetNodeText("k", ""), "v");
}

TEST(XmlNode, DeleteSwapAndCopy) {
    // The elements <a x="1"/> and <A X="1"/> differ only in the case of their names.
    FreeNode doc = parse_xml_document("<r><a x=\"1\"/><b/><A X=\"1\"/><c><d/></c></r>");
    ASSERT_TRUE(doc);
    // Same XML without regard to case: both <a x="1"/> and <A X="1"/> go.
    EXPECT_EQ(doc->DeleteNode(parse_xml_document("<a x=\"1\"/>")), 2);
    EXPECT_EQ(doc->XML(), "<r><b/><c><d/></c></r>");

    // These handles are taken before the swaps and keep referring to the same elements as those
    // elements move.
    FreeNode b = doc->ChildNodes(0), c = doc->ChildNodes(1), d = c->FirstChild();
    EXPECT_TRUE(doc->SwapNode(b, c));
    EXPECT_EQ(doc->XML(), "<r><c><d/></c><b/></r>");
    EXPECT_TRUE(doc->SwapNode(b, d));  // different parents
    EXPECT_EQ(doc->XML(), "<r><c><b/></c><d/></r>");
    EXPECT_FALSE(doc->SwapNode(c, b));  // c holds b
    // A node from another document cannot be swapped in, and every failed swap leaves the tree
    // exactly as it was.
    EXPECT_FALSE(doc->SwapNode(b, parse_xml_document("<z/>")));
    EXPECT_EQ(doc->XML(), "<r><c><b/></c><d/></r>");

    FreeNode other = parse_xml_document("<o><deep k=\"v\"><e>t</e></deep></o>");
    // AddChild with a node copies that node's whole subtree into doc, and the source document
    // stays whole, as the next check shows.
    FreeNode copy = doc->AddChild(other->FirstChild());
    EXPECT_EQ(copy->XML(), "<deep k=\"v\"><e>t</e></deep>");
    EXPECT_EQ(other->XML(), "<o><deep k=\"v\"><e>t</e></deep></o>");
    EXPECT_FALSE(c->AddChild(doc)->IsValid());  // an ancestor into itself
}

// Two threads save and two threads load the same path 25 times each. Any failed save, failed load
// or wrong root name counts as a failure, so a reader must never see a partly written file.
TEST(XmlNode, ConcurrentSavesAndLoadsNeverSeeHalfFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.xml");
    ASSERT_TRUE(sample_program()->SaveToFile(path));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                if (t % 2) {
                    if (!sample_program()->SaveToFile(path)) ++failures;
                } else {
                    FreeNode n = load_xml_document(path);
                    if (!n || n->NodeName() != QStringLiteral("节目")) ++failures;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}
