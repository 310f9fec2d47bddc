// Feeds program XML files to the reader. Whatever reads must save to a file
// that reads back to a program saving the same bytes; whatever fails must
// leave the program as it was.

#include "program/model/led_group.h"
#include "program/xml/program_xml.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));

    sd::TLEDGroup group;
    sd::TLEDProgram* p = group.AddNewProgram();
    const QByteArray empty = *sd::SaveToXML(*p)->SaveToBytes();
    QString err;
    if (!sd::load_program_xml_bytes(*p, in, &err)) {
        if (*sd::SaveToXML(*p)->SaveToBytes() != empty) std::abort();  // a failed load changed the program
        return 0;
    }
    const QByteArray first = *sd::SaveToXML(*p)->SaveToBytes();

    sd::TLEDGroup group2;
    sd::TLEDProgram* q = group2.AddNewProgram();
    if (!sd::load_program_xml_bytes(*q, first, &err)) std::abort();  // what the writer wrote must read
    if (*sd::SaveToXML(*q)->SaveToBytes() != first) std::abort();
    return 0;
}
