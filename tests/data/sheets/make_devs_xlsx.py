#!/usr/bin/python3
# Writes devs.xlsx for the device-number import tests: a first sheet with a
# header row, numbers in column B (one a number cell, one text, a gap row)
# and a second sheet whose numbers must not be read. Only the parts a reader
# needs, with inline texts.
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"


def text(ref, t):
    return f'<c r="{ref}" t="inlineStr"><is><t>{t}</t></is></c>'


def sheet(rows):
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="{MAIN}"><sheetData>'
            + rows + "</sheetData></worksheet>")


first = sheet('<row r="1">' + text("A1", "name") + text("B1", "number") + "</row>"
              '<row r="2"><c r="B2"><v>1000000001</v></c></row>'
              '<row r="4">' + text("A4", "gate") + text("B4", "AB00000002") + "</row>")
second = sheet('<row r="1"><c r="B1"><v>2000000009</v></c></row>')

with zipfile.ZipFile("devs.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("_rels/.rels", f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" '
               f'Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
               '<sheet name="Devices" sheetId="1" r:id="rId1"/><sheet name="Other" sheetId="2" r:id="rId2"/>'
               "</sheets></workbook>")
    z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships xmlns="{PKG}">'
               f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
               f'<Relationship Id="rId2" Type="{REL}/worksheet" Target="worksheets/sheet2.xml"/>'
               "</Relationships>")
    z.writestr("xl/worksheets/sheet1.xml", first)
    z.writestr("xl/worksheets/sheet2.xml", second)
