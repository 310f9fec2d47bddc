#pragma once
// The animated-word editor: a rich text shown white on black with its font,
// size, colour, spacing and alignment, the word effect, and a player of the
// animated GIF the effect makes of the text at the item's size. Every edit
// rebuilds the animation half a second after the last keystroke.

#include "base/bytes.h"
#include "editor/editor_widgets.h"
#include "program/raster/image_stream.h"

#include <QTextCharFormat>
#include <QTextDocument>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QTextEdit;
class QTimer;
class QToolButton;

namespace sd {

class TLEDAnimateWord;
class TRichDocument;

constexpr int kWordBuildDelayMs = 500;
constexpr int kWordPlayTickMs = 30;

class TfrmAnimateWord : public QWidget {
    Q_OBJECT
public:
    explicit TfrmAnimateWord(QWidget* parent = nullptr);
    void loadLanguage(const TEditorTexts& texts);
    // The colours the program's colour type can show.
    void setColours(const std::vector<TEditorColour>& colours);

    // The preview size (the item's client size); 64 x 32 at first.
    void SetShowWidth(int w);
    void SetShowHeight(int h);
    int ShowWidth() const { return FShowWidth; }
    int ShowHeight() const { return FShowHeight; }

    // Shows an item's mode and stored document (an empty or unreadable one
    // gives an empty text; false then tells why) and builds its animation.
    bool load(int mode, const TBytes& doc, std::string* err = nullptr);
    int mode() const;
    void setMode(int mode);
    // The text in the stored form of rich documents.
    TBytes document_stream() const;
    const TBytes& gif() const { return FGif; }
    QTextEdit& edit() { return *rchWord; }

    // Lays the text out at the preview width, makes the GIF of the mode,
    // shows it from its first frame and raises the change event.
    void BuildGifAndShow();
    // Builds now when a rebuild is waiting (the editor window before saving).
    void commit();

    // The player: frames of the shown GIF and the one on screen.
    int frame_count() const { return int(FFrames.size()); }
    int frame_index() const { return FFrame; }
    bool playing() const;
    QString frame_text() const;

    // mode, document (stored form), GIF
    std::function<void(int, const TBytes&, const TBytes&)> FOnChange;

private:
    void build();
    void edited();
    void merge_format(const QTextCharFormat& f);
    void show_format(const QTextCharFormat& f);
    void set_alignment(Qt::Alignment a);
    void show_frame(int index);
    void play_tick();
    void set_zoom(int zoom);

    TEditorTexts FTexts;
    TLoading FLoading;
    int FShowWidth = 64, FShowHeight = 32;
    TBytes FLoaded;  // the stored form the document was read from
    TBytes FGif;
    std::vector<TGifFrame> FFrames;
    int FFrame = 0;
    int FElapsed = 0;  // ms shown of the current frame
    int FZoom = 2;
    QTimer* FBuild = nullptr;
    QTimer* FPlay = nullptr;
    QTextEdit* rchWord = nullptr;
    QComboBox *cboFont = nullptr, *cboSize = nullptr, *cboColor = nullptr, *cboCharSpace = nullptr,
              *cboLineSpace = nullptr, *cboMode = nullptr;
    QToolButton *btnLeft = nullptr, *btnCenter = nullptr, *btnRight = nullptr;
    QToolButton *btnView = nullptr, *btnZoomIn = nullptr, *btnZoomOut = nullptr, *btnPlay = nullptr,
                *btnPause = nullptr, *btnPrev = nullptr, *btnFirst = nullptr, *btnLast = nullptr, *btnNext = nullptr;
    QLabel *lbFrame = nullptr, *lbRate = nullptr, *imgShow = nullptr;
    QScrollArea* sbShow = nullptr;
};

// Keeps the editor's mode, document and GIF in the item and renders it again.
void save_animate_word(const TfrmAnimateWord& editor, TLEDAnimateWord& item);
// Sizes the editor to the item's client area and shows the item's mode and document.
bool load_animate_word(TfrmAnimateWord& editor, const TLEDAnimateWord& item, std::string* err = nullptr);

}  // namespace sd
