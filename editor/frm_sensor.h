#pragma once
// The sensor dialog: the fields of a sensor text item, each a key in the
// item's text that the sign replaces by a sensor reading in a format of
// text, integer and decimal parts. Fields are added, updated (after asking)
// or deleted; the catalogue offers ready records; a preview shows the field
// with its default value; the send button builds a program that tests the
// display on a device.

#include "base/json.h"
#include "editor/editor_widgets.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace sd {

class IDialog;
class TLEDText_sensor;

class TfrmSensor : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSensor(QWidget* parent = nullptr);
    void loadLanguage(const TEditorTexts& texts);
    // Warnings, and the question before a field is updated, go through
    // dialog (not owned); without one nothing is shown and updates go ahead.
    void set_services(IDialog* dialog);

    // Reads "sensor.json" and "config_sensor.json" of the program's folder.
    // A missing file gives empty lists; one that cannot be read also, with
    // its reason shown as an error, and false.
    bool load_files(const QString& program_dir);
    void set_catalogue(const json& catalogue);
    void set_config(const json& config);

    // The fields, as "info_format" entries.
    void load_fields(const json& info_format);
    json fields() const;
    // The record of the controls, and a record shown in them.
    json edited_record() const;
    void show_record(const json& record);
    QString preview_text() const;

    // The buttons: add the edited field, update the chosen one (asking
    // first), delete the chosen one; false when refused (the message shown).
    bool add_field();
    bool update_field();
    bool delete_field();
    // Builds the test program of the fields and hands it to FOnSend.
    void send_test();

    // Shows the item's fields, runs the dialog, and on OK gives the item the
    // fields and renders it again. Returns the dialog's result.
    int exec_on(TLEDText_sensor& item);

    // Gets the test program; the editor window sends it to the device.
    std::function<void(const json& program)> FOnSend;

private:
    void build();
    void fill_types(int current);
    void fill_list();
    void add_part_row(const json& part);
    json parts() const;
    void refresh_preview();
    void title_toggled();
    // The controls of a reading: off for the title line.
    void enable_reading();
    void warn(const std::string& key);
    int target() const;

    TEditorTexts FTexts;
    TLoading FLoading;
    IDialog* FDialog = nullptr;
    json FEntries = json::array();  // the fields being edited ("info_format" entries)
    json FCatalogue = json::array();
    json FConfig = json::object();
    int FWidth = 64, FHeight = 32, FColourType = 1, FSize = 16;
    uint32_t FColour = 0x0000FF;

    QListWidget* lstField = nullptr;
    QComboBox *cboCatalogue = nullptr, *cboType = nullptr, *cboUnit = nullptr;
    QLineEdit *edtKey = nullptr, *edtName = nullptr, *edtValueDef = nullptr;
    QCheckBox *cbTitle = nullptr, *cbSigned = nullptr, *cbShowPlus = nullptr;
    QSpinBox* seIndex = nullptr;
    QTableWidget* tblFormat = nullptr;
    QLabel* lbPreviewText = nullptr;
    QString FKeyBeforeTitle;
};

}  // namespace sd
