#pragma once
// The program editor window: the tree of the program, its regions and their
// items; a toolbar that adds regions and items; the preview of the sign,
// kept in step with the tree both ways; and the property pages of the
// selected node. Every rule (what may be added where, rounding, checks
// before saving, closing, undo) is the controller's; the window forwards its
// controls there and shows what the model holds.

#include "core/editor_run/editor_control.h"
#include "core/editor_run/editor_window.h"
#include "editor/editor_widgets.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QDateTimeEdit;
class QEventLoop;
class QGroupBox;
class QLabel;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace sd {

class TEditorRecovery;
class TFrmRichEdit;
class TLEDShow;
class TMyRichEdit;
class TFontPanel;
class TfrmAnimateWord;
class TPeriodPanel;
class TProgramPlayer;
class TfmTimeEdit;
class TfrmBorder;
class TfrmSensor;
class TLEDText_sensor;

// A toolbar button that adds an item: its kind, its editor.ini key and the
// object name of its action (the language entry of its caption).
struct TEditorKindButton {
    int kind;
    const char* key;
    const char* name;
};
// In toolbar order.
const std::vector<TEditorKindButton>& editor_kind_buttons();

class TfrmEditor : public QMainWindow, public IEditorWindow {
    Q_OBJECT
public:
    // dialog shows the messages (boxes of this window when null); it must
    // outlive the window.
    explicit TfrmEditor(IDialog* dialog = nullptr, QWidget* parent = nullptr);
    ~TfrmEditor() override;

    // --- IEditorWindow -------------------------------------------------------
    void setCaption(const QString& caption) override;
    void loadLanguage(const TEditorTexts& texts) override;
    void loadSet(const QString& ini_file, int type) override;
    void set_able_edit(bool able_edit) override;
    void addNode_group(TLEDGroup& group) override;
    void set_data_old(const std::string& data) override;
    void set_recovery_file(const QString& path) override;
    // Shows the window and waits in an event loop of its own until it closes.
    bool show_modal() override;

    // --- what the editor object and the tests reach ----------------------------
    TLEDGroup* getCurGroup() const { return FGroup; }
    TLEDProgram* getCurProgram() const;
    TLEDRegion* getCurRegion() const;
    TLEDElement* getCurElement() const;
    TEditorControl* control() const { return FControl.get(); }
    TLEDShow& preview() const { return *FLedShow; }
    void setIncrement(int value);

    // The toolbar's actions.
    void add_item(int kind);
    void add_region();
    void delete_selected();
    void move_selected(int delta);
    void undo();
    void redo();
    // Validation, then the window closes as saved; false when refused.
    bool save();
    void set_preview(bool on);
    bool previewing() const { return FPlayer != nullptr; }
    // Zoom step by delta; 0 gives the original size.
    void zoom(int delta);
    // Selects a node in the tree (and so in the model and the preview).
    void select_node(const TEditorNode& node);
    // Applies an edit the text editors still hold back.
    void commit_edits();
    QAction* action(const char* name) const;
    // Loads a picture file into the selected picture or GIF item (the Open
    // button asks for the file), the colour boost copied in first.
    bool open_picture_file(const QString& file);

    bool FIsSave = false;
    bool FbSaveAs = false;
    std::function<void()> FOnSearchClick, FOnSend, FOnUSB, FOnProofTime, FOnClear, FOnSave;
    std::function<void(bool)> FOnPreview;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    QAction* new_action(QToolBar* bar, const char* name, const QKeySequence& key = {});
    QWidget* build_program_page();
    QWidget* build_region_page();
    QWidget* build_item_page();

    // The tree from the model, the current node selected.
    void rebuild_tree();
    QTreeWidgetItem* tree_item(const TEditorNode& node) const;
    void tree_selected();
    QString node_text(const TEditorNode& node) const;
    // The pages of the selected node, the preview repainted.
    void show_selected();
    void fill_program_page();
    void fill_region_page();
    void fill_item_page();
    void fill_colour_lists();
    // After the model changed through the controller.
    void changed(bool structure);
    void update_actions();
    void update_status();
    void update_program_size();
    void region_picked(int index);
    // The region rectangles as the window last saw them, to tell what the
    // mouse moved on the preview.
    void snapshot_rects();
    void region_dragged();
    void set_property(const char* key, const json& value);
    void text_changed();
    void rich_changed();
    void play_tick();
    void search();
    void open_picture();
    void show_thumbnail(const TLEDElement& item);
    void counter_changed();
    // The pages and fields of single kinds (frm_editor_kinds.cpp).
    void build_kind_pages();
    // Fills the kind's own fields; false when the item has none there.
    void fill_text_kind(TLEDElement& e);
    void fill_count_kind(TLEDElement& e);
    void fill_pic_kind(TLEDElement& e);
    void fill_sensor_list(QListWidget& list, const TLEDText_sensor& s);
    void fill_templates();
    void rich_format_changed();
    // A sensor field shown in the text or not (a line "name:key" added or taken out).
    void sensor_checked(QListWidgetItem* it);
    void edit_sensor();
    void save_sensor_template();
    void load_sensor_template(const QString& file);
    // The picture settings copied into a picture before it is opened.
    // The colour-boost values to take into a picture before it is opened
    // (null when not shown or not a picture).
    json colour_boost() const;
    // The colour boost controls from and to the "Setting" section of editor.ini.
    void load_colour_boost();
    void save_colour_boost();
    void apply_border(TfrmBorder& editor, bool program);
    QString program_dir() const;
    // The recovery file (frm_editor_recovery.cpp): written a moment after a
    // change, offered back when the window opens, removed when it closes.
    void recovery_due();
    void write_recovery();
    void offer_recovery();

    IDialog* FDialog = nullptr;
    std::unique_ptr<IDialog> FOwnDialog;
    TEditorTexts FTexts;
    TEditorSet FSet;
    QString FFile_ini;
    int FType = kEditorTypeTLV;
    bool FAble_edit = true;
    bool FSaveVisible = false;
    TLEDGroup* FGroup = nullptr;
    TLEDProgram* FProgram = nullptr;
    std::unique_ptr<TEditorControl> FControl;
    std::string FData_old;
    std::vector<QRect> FRects;
    TLoading FIsLoading;
    QEventLoop* FLoop = nullptr;
    std::unique_ptr<TProgramPlayer> FPlayer;
    QTimer* FPlayTimer = nullptr;
    QElapsedTimer FPlayClock;
    QTimer* FRichTimer = nullptr;
    std::unique_ptr<TEditorRecovery> FRecovery;
    QTimer* FRecoveryTimer = nullptr;
    QTimer* FSizeTimer = nullptr;

    QToolBar *tbItems = nullptr, *tbEdit = nullptr;
    std::vector<std::pair<int, QAction*>> FKindActions;
    QTreeWidget* treePrograms = nullptr;
    QScrollArea* sbShow = nullptr;
    QWidget* pnlShow = nullptr;
    TLEDShow* FLedShow = nullptr;
    QStackedWidget* pcProperty = nullptr;
    QWidget *tsProgram = nullptr, *tsRegion = nullptr, *tsItem = nullptr, *tsNone = nullptr;
    QLabel *lbZoom = nullptr, *lbVersion = nullptr, *rzspProgramSize = nullptr;

    // program page
    QSpinBox *seNO_pro = nullptr, *seWidth = nullptr, *seHeight = nullptr, *rzcbGray = nullptr;
    QLineEdit* edtMsgName = nullptr;
    QComboBox *rzcbColor = nullptr, *cbbProgram_modelEx = nullptr;
    QRadioButton *rbCircle = nullptr, *rbFixTime = nullptr;
    QSpinBox *seValue_circle = nullptr, *seValue_fixTime = nullptr, *seTime_sync_ex = nullptr;
    QLabel* lbTime_sync = nullptr;
    QPushButton* btnAutoTimeSyn = nullptr;
    QCheckBox* cbRam_pgm = nullptr;
    QGroupBox* gbBorder_pro = nullptr;
    TfrmBorder* FBorder_program = nullptr;
    TPeriodPanel* FPeriod = nullptr;
    TfmTimeEdit* FTimeEdit = nullptr;

    // region page
    QLineEdit* edtRegionName = nullptr;
    QSpinBox *seLeft = nullptr, *seTop = nullptr, *seWidth_region = nullptr, *seHeight_region = nullptr;
    QCheckBox* cbRam_region = nullptr;
    QComboBox* cboType_bg = nullptr;
    QLabel* lbType_bg = nullptr;

    // item page
    QLineEdit* edtItemName = nullptr;
    QSpinBox *edtStayTime = nullptr, *seSpeed = nullptr, *seAnimate = nullptr, *seInsert = nullptr;
    QCheckBox *cbRam_item = nullptr, *cbPlay_cmd = nullptr;
    QGroupBox* gbBorder_item = nullptr;
    TfrmBorder* FBorder_element = nullptr;
    QLabel* lbPage = nullptr;
    QPushButton *btnPrevPage = nullptr, *btnNextPage = nullptr;
    QStackedWidget* pcKind = nullptr;
    TFrmRichEdit* FTextEdit = nullptr;
    QWidget *tsText = nullptr, *pnlTiming = nullptr, *pnlWeather = nullptr;
    QLabel* lbDescription = nullptr;  // what the fields of clock, timing, sensor and weather texts mean
    QDateTimeEdit* rzdtCount_target = nullptr;
    QCheckBox* cbReserve = nullptr;
    QLineEdit* edtCity = nullptr;
    QSpinBox* seInsert_weather = nullptr;
    TMyRichEdit* MyRichEdit1 = nullptr;
    QWidget* tsKindNone = nullptr;
    QWidget* tsPic = nullptr;
    TfrmAnimateWord* tsCoolWord = nullptr;
    QWidget* tsCount = nullptr;
    QCheckBox* cbLine = nullptr;
    TFontPanel* FontPanel = nullptr;
    QLineEdit *edtFront = nullptr, *edtBehind = nullptr;
    QPushButton* btnOpen = nullptr;
    QComboBox* rzcbType_crop = nullptr;
    QLabel *lbCrop = nullptr, *imgShow = nullptr;
    // picture colour boost and gamma
    QCheckBox *cbUp_color = nullptr, *cbGamma = nullptr;
    QWidget* gbUp_color = nullptr;
    QDoubleSpinBox *seScale_r = nullptr, *seScale_g = nullptr, *seScale_b = nullptr, *seGamma = nullptr;
    // text clocks, audio, sensors
    QWidget *pnlClock = nullptr, *pnlSensor = nullptr;
    QComboBox* cbbFormat = nullptr;
    QGroupBox* gbAudio = nullptr;
    QComboBox *cbbSpeaker = nullptr, *cbbHintVoice = nullptr;
    QSpinBox *seSpeakSpeed = nullptr, *seVolume = nullptr, *seTone = nullptr, *sePlayCount = nullptr;
    QCheckBox* cbSynchronous = nullptr;
    QListWidget* cgSensor = nullptr;
    QPushButton *btnEdit_sensor = nullptr, *btnSave_templet_sensor = nullptr, *btnLoad_templet_sensor = nullptr;
    TfrmSensor* FSensor = nullptr;
    // sensor templates
    QWidget* tsModel = nullptr;
    QComboBox* cboTemplet = nullptr;
    QListWidget* cgSensor_templet = nullptr;
    QCheckBox* cbTitle = nullptr;
    QLineEdit* edtTitle = nullptr;
    // dial
    QWidget* tsDial = nullptr;
    QComboBox* cbbColor_dial = nullptr;
    // rich counters
    QWidget *pnlRichClock = nullptr, *pnlRichTiming = nullptr, *pnlRichTH = nullptr;
    QCheckBox *cbDate = nullptr, *cbWeek = nullptr, *cbTime = nullptr, *cbReserve_rich = nullptr, *cbTemp = nullptr,
              *cbHumid = nullptr;
    QComboBox *cbbFormat_date = nullptr, *cbbFormat_week = nullptr, *cbbFormat_time = nullptr, *cbbUnitMax = nullptr,
              *cbbUnitMin = nullptr, *cbbFormat_timing = nullptr, *cbbFormat_temp = nullptr, *cbbFormat_humid = nullptr;
    QSpinBox* seLen_unitMax = nullptr;
    QDateTimeEdit* rzdtTarget_rich = nullptr;
};

}  // namespace sd
