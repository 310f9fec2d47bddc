#!/usr/bin/python3
# Writes the .xls fixtures of the sheet reader tests (needs python3-xlwt):
# book.xls, two sheets as the spreadsheet writer lays them out, and
# small.xls, the first sheet alone repacked so that its workbook stream
# lies in the container's mini stream (streams under 4096 bytes do).
import datetime
import struct
import xlwt

book = xlwt.Workbook(encoding="utf-8")
plan = book.add_sheet("节目表")
plan.write(0, 0, "名称")
plan.write(0, 1, "数量")
plan.write(1, 0, "欢迎光临")
plan.write(1, 1, 42)
plan.write(2, 0, "价格")
plan.write(2, 1, 3.25)
plan.write(3, 0, "日期")
plan.write(3, 1, datetime.date(2024, 5, 1), xlwt.easyxf(num_format_str="yyyy-mm-dd"))
plan.write(4, 0, "设备")
plan.write(4, 1, 1234567890123)
sparse = book.add_sheet("Sparse")
sparse.write(4, 2, "C5")
sparse.write(1, 3, "D2")
book.save("book.xls")

small = xlwt.Workbook(encoding="utf-8")
one = small.add_sheet("Mini")
one.write(0, 0, "小")
one.write(1, 1, 7)
stream = small.get_biff_data()
assert len(stream) < 4096

END, FREE, FATSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD
mini_count = (len(stream) + 63) // 64
mini_data = stream.ljust(mini_count * 64, b"\0")
big_count = (len(mini_data) + 511) // 512
# Sectors: 0 FAT, 1 directory, 2 mini FAT, 3.. the mini stream.
fat = [FATSECT, END, END] + [4 + i for i in range(big_count - 1)] + [END]
fat += [FREE] * (128 - len(fat))
minifat = [i + 1 for i in range(mini_count - 1)] + [END]
minifat += [FREE] * (128 - len(minifat))

def entry(name, kind, child, start, size):
    raw = name.encode("utf-16le") + b"\0\0" if name else b""
    return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1) +
            struct.pack("<III", FREE, FREE, child) + b"\0" * 36 + struct.pack("<IQ", start, size))

directory = (entry("Root Entry", 5, 1, 3, len(mini_data)) + entry("Workbook", 2, FREE, 0, len(stream)) +
             entry("", 0, FREE, 0, 0) * 2)
header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) +
          b"\0" * 6 + struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, 2, 1, END, 0) +
          struct.pack("<I", 0) + struct.pack("<I", FREE) * 108)
with open("small.xls", "wb") as f:
    f.write(header + struct.pack("<128I", *fat) + directory + struct.pack("<128I", *minifat) +
            mini_data.ljust(big_count * 512, b"\0"))
