#pragma once
// Line and character records of the plain-text layout of rich documents.
// The rich item rendering draws from them, and the animated-word generators
// move each character of a laid-out text by them.

#include <QPoint>
#include <QSize>
#include <QString>
#include <vector>

namespace sd {

// Alignment of a laid-out line (FExpand).
enum TLineAlign : int { la_left = 0, la_center = 1, la_right = 2 };

struct TMyFontInfo {
    QPoint FPos;       // lines: position in the bitmap; characters: position relative to their line
    QSize FSize;       // lines: used width and line height; characters: cell size
    int FExpand = la_left;
    bool FbMark = false;  // underlined
};

// One non-space character: named by the character (a surrogate pair stays one).
struct TTxtChar {
    QString FName;
    TMyFontInfo FInfo;
};

// One laid-out line, named by its text (spaces included); FItems holds its
// non-space characters in order.
struct TTxtLine {
    QString FName;
    TMyFontInfo FInfo;
    std::vector<TTxtChar> FItems;
};

// A whole layout: FInfo.FSize is the bitmap's size, FItems its lines from the top.
struct TTxtInfo {
    TMyFontInfo FInfo;
    std::vector<TTxtLine> FItems;
    void clear() { *this = TTxtInfo(); }
};

}  // namespace sd
