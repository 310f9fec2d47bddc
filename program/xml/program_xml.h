#pragma once
// Program XML files: the older exchange form of a program (root element
// "节目", one "分区" per region, one element per item). It carries fewer item
// kinds than the program document; kinds without an XML form are left out of
// a saved file with a warning, and elements a reader does not know are
// skipped with one.

#include "base/xml_node.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace sd {

class TLEDProgram;
class TLEDRegion;
class TLEDElement;

// Builds the XML document of a program (code kXmlUtf16LE). The program is not
// changed: pictures are stretched for the file only. warnings receives one
// line per item left out.
FreeNode SaveToXML(const TLEDProgram& program, QStringList* warnings = nullptr);
bool save_program_xml(const TLEDProgram& program, const QString& path, QString* err = nullptr,
                      QStringList* warnings = nullptr);

// Reads a program from the root node of a program file into a new program and
// takes it over only when the whole file was read; on failure the program is
// unchanged and err tells why (a missing attribute, a value that is not a
// number or a date, a source picture that is not Base64). What the file holds
// but cannot be read whole (elements of unknown kinds, left out; picture
// items whose pages cannot be read, kept without them) goes to warnings, one
// line each naming the region and the element, and to the log.
bool loadFromXML(TLEDProgram& program, const FreeNode& root, QString* err = nullptr,
                 QStringList* warnings = nullptr);
bool load_program_xml(TLEDProgram& program, const QString& path, QString* err = nullptr,
                      QStringList* warnings = nullptr);
// The same for the bytes of a file.
bool load_program_xml_bytes(TLEDProgram& program, const QByteArray& bytes, QString* err = nullptr,
                            QStringList* warnings = nullptr);

namespace program_xml {

// Attribute values: decimal, or hexadecimal after "$"; throws TXmlError with
// a conversion message otherwise.
int64_t to_int(const QString& value, const QString& what);
int64_t int_attr(const FreeNode& n, const char* name);
// The value, or def when the attribute is missing or not a number.
int64_t int_attr_or(const FreeNode& n, const char* name, int64_t def);

// Item level (program_xml_items.cpp).
// Adds the element of one item to a region element; false (and a warning)
// for a kind without an XML form.
bool write_item(const TLEDElement& item, int region_index, const FreeNode& region_el, QStringList* warnings);
// Builds the item of one element: its kind from 内容类型, or from the element
// name for text pictures, which carry none. nullptr for an element of no
// kind this reader knows; warning says why, and also when the item was read
// only in part. Throws TXmlError when the element cannot be read.
std::unique_ptr<TLEDElement> read_item(TLEDRegion& region, const FreeNode& el, const FreeNode& region_el,
                                       QString* warning);
// Content size of an item for 最大子项大小: code-page bytes of a text, bitmap
// bytes of the pages of a picture.
int64_t content_size(const TLEDElement& item);

}  // namespace program_xml

}  // namespace sd
