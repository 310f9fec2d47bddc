#pragma once
// The weather dialog: the weather source ("网站") and the place (country,
// province, area, city) from the lists of the Weather folder, or a city
// typed in when area selection is off ("use_area_weather" of local.ini),
// and which weather contents the item shows. The choice is kept in
// "local.ini" (section "weather"). "更新" fetches newer lists from the
// configuration server when one is set.

#include "base/settings.h"
#include "editor/editor_widgets.h"
#include "editor/weather_places.h"

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace sd {

class IDialog;
class IWeatherHttp;
class TLEDText_weather;
class TWeatherUpdate;

class TfrmSetWeather : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetWeather(QWidget* parent = nullptr);
    ~TfrmSetWeather() override;
    void loadLanguage(const TEditorTexts& texts);
    // Errors go through dialog (not owned).
    void set_services(IDialog* dialog);
    // The program's folder: the lists of its folder Weather and the choice
    // kept in its local.ini, which is shown again.
    void set_folder(const QString& program_dir);
    // The configuration server (empty: no updates, the button says so) and
    // the HTTP client of the updates (not owned; null: the program's own).
    void set_update(const QString& server, IWeatherHttp* http = nullptr);

    // Choosing, as the lists do.
    int source_count() const;
    void choose_source(int index);
    // Picks the places named, level by level; false at the first name a
    // level does not list.
    bool choose_place(const QStringList& names);
    const TWeatherPlace* chosen_place() const;
    // The chosen places' names from the country down, separated by blanks.
    QString address() const;
    void set_contents(const QStringList& fields);
    QStringList contents() const;
    // The weather settings OK gives the item: "title", "url" (the source's
    // address for the place, when it has one), "city", "id", "formatStr".
    json weather_json() const;

    // Shows the item's contents, runs the dialog, and on OK gives the item
    // the place's code, name, address and the settings, renders it again and
    // keeps the choice in local.ini. Returns the dialog's result.
    int exec_on(TLEDText_weather& item);

    // The update button.
    void start_update();

signals:
    void update_finished(int result);

private:
    void build();
    void fill_sources();
    void fill_level(int level);
    void source_changed();
    void restore_choice();
    void keep_choice();
    void show_area_mode();
    void update_done(int result);
    const TWeatherSource* source() const;

    TEditorTexts FTexts;
    TLoading FLoading;
    IDialog* FDialog = nullptr;
    QString FWeatherDir;
    TSettings FLocal;
    bool FArea = true;  // places from the lists, else a city typed in
    std::vector<TWeatherSource> FSources;
    TWeatherPlace FRoot;
    QString FServer;
    IWeatherHttp* FHttp = nullptr;
    std::unique_ptr<TWeatherUpdate> FUpdate;

    QComboBox* cboSource = nullptr;
    QComboBox* cboLevel[kWeatherLevels] = {};
    QLabel* lbLevel[kWeatherLevels] = {};
    QLabel* lbCityName = nullptr;
    QLineEdit* edtCity = nullptr;
    QListWidget* lstContent = nullptr;
    QPushButton* btnUpdate = nullptr;
    QLabel* lbUpdateState = nullptr;
};

}  // namespace sd
