/*
 * Chooses a weather source and a place for a weather text item, plus the contents it shows, and
 * keeps the choice per program folder. set_folder loads the folder's local.ini and source list.
 * fill_sources fills the source box, source_changed loads that source's place tree into FRoot, and
 * fill_level fills each level box from the selection above it, recursing downward. FLoading
 * silences the combo-box handlers while code refills the boxes. On OK, exec_on writes weather_json
 * and the place into the item and saves the choice; the update button runs a TWeatherUpdate and
 * reloads the lists when they changed.
 */
#include "editor/frm_set_weather.h"

#include "base/dialog.h"
#include "base/log.h"
#include "program/model/weather.h"
#include "server/weather_update.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace sd {

namespace {

const QString kNode = QStringLiteral("frmSetWeather");
const QString kSection = QStringLiteral("weather");
const char* const kLevelNames[kWeatherLevels] = {"Country", "Province", "Area", "City"};
const char* const kLevelKeys[kWeatherLevels] = {"country", "province", "area", "city"};
// Shown checked when the item's text names none of the contents.
const QStringList kDefaultContents = {QStringLiteral("city"), QStringLiteral("weather"), QStringLiteral("temperature")};

}  // namespace

// set_update with an empty server disables the update button and shows update_off. show_area_mode
// runs here before set_folder has loaded any local.ini.
TfrmSetWeather::TfrmSetWeather(QWidget* parent) : QDialog(parent) {
    setObjectName(kNode);
    build();
    loadLanguage(FTexts);
    set_update(QString());
    show_area_mode();
}

// Defined here, where TWeatherUpdate is a complete type, so that the unique_ptr FUpdate can delete
// it.
TfrmSetWeather::~TfrmSetWeather() = default;

void TfrmSetWeather::build() {
    auto* top = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    top->addLayout(body, 1);

    auto* form = new QFormLayout;
    cboSource = new QComboBox(this);
    cboSource->setObjectName(QStringLiteral("cboSource"));
    cboSource->setMinimumContentsLength(12);
    form->addRow(new_label(this, "lbSource", cboSource), cboSource);
    for (int l = 0; l < kWeatherLevels; ++l) {
        cboLevel[l] = new QComboBox(this);
        cboLevel[l]->setObjectName(QStringLiteral("cbo") + QLatin1String(kLevelNames[l]));
        cboLevel[l]->setMinimumContentsLength(12);
        lbLevel[l] = new QLabel(this);
        lbLevel[l]->setObjectName(QStringLiteral("lb") + QLatin1String(kLevelNames[l]));
        lbLevel[l]->setBuddy(cboLevel[l]);
        form->addRow(lbLevel[l], cboLevel[l]);
        // A user's change at level l refills the levels below it. While code fills the boxes,
        // FLoading is active and the handler does nothing, because fill_level itself refills
        // downward.
        connect(cboLevel[l], &QComboBox::currentIndexChanged, this, [this, l] {
            if (!FLoading.active()) fill_level(l + 1);
        });
    }
    edtCity = new QLineEdit(this);
    edtCity->setObjectName(QStringLiteral("edtCity"));
    lbCityName = new_label(this, "lbCityName", edtCity);
    form->addRow(lbCityName, edtCity);
    btnUpdate = new_button(this, "btnUpdate");
    lbUpdateState = new_label(this, "lbUpdateState");
    lbUpdateState->setWordWrap(true);
    auto* update_row = new QHBoxLayout;
    update_row->addWidget(btnUpdate);
    update_row->addWidget(lbUpdateState, 1);
    form->addRow(QString(), update_row);
    body->addLayout(form, 3);

    auto* right = new QVBoxLayout;
    lstContent = new QListWidget(this);
    lstContent->setObjectName(QStringLiteral("lstContent"));
    // Each content's key is kept in UserRole; loadLanguage gives its shown text and set_contents
    // its checked state.
    for (const char* f : weather_contents()) {
        auto* item = new QListWidgetItem(lstContent);
        item->setData(Qt::UserRole, QLatin1String(f));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    right->addWidget(new_label(this, "lbContent", lstContent));
    right->addWidget(lstContent, 1);
    body->addLayout(right, 2);

    top->addWidget(new_ok_cancel(this));
    resize(560, 340);

    connect(cboSource, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLoading.active()) source_changed();
    });
    connect(btnUpdate, &QPushButton::clicked, this, &TfrmSetWeather::start_update);
}

void TfrmSetWeather::loadLanguage(const TEditorTexts& texts) {
    FTexts = texts;
    apply_window_texts(*this, texts, kNode);
    apply_ok_cancel_texts(*this, texts);
    for (int i = 0; i < lstContent->count(); ++i) {
        QListWidgetItem* item = lstContent->item(i);
        item->setText(texts.text(kNode + QStringLiteral("/Content/") + item->data(Qt::UserRole).toString()));
    }
    // update_off is translated again only when no server is set; otherwise the label keeps the
    // last update state.
    if (FServer.isEmpty()) lbUpdateState->setText(texts.text(kNode + QStringLiteral("/update_off")));
}

void TfrmSetWeather::set_services(IDialog* dialog) { FDialog = dialog; }

// The order matters. local.ini must be loaded before show_area_mode reads use_area_weather and
// before restore_choice reads the kept choice, and fill_sources must fill the boxes before
// restore_choice can pick in them. Resetting FUpdate drops an updater built for the previous
// folder.
void TfrmSetWeather::set_folder(const QString& program_dir) {
    FWeatherDir = QDir(program_dir).filePath(kWeatherDir);
    FLocal.load(QDir(program_dir).filePath(kWeatherLocalIni));
    FUpdate.reset();
    show_area_mode();
    fill_sources();
    restore_choice();
}

void TfrmSetWeather::set_update(const QString& server, IWeatherHttp* http) {
    // The server is trimmed, so a blank one counts as none. A new server or client discards the
    // old updater, and the next start_update builds a new one.
    FServer = server.trimmed();
    FHttp = http;
    FUpdate.reset();
    btnUpdate->setEnabled(!FServer.isEmpty());
    lbUpdateState->setText(FServer.isEmpty() ? FTexts.text(kNode + QStringLiteral("/update_off")) : QString());
}

void TfrmSetWeather::show_area_mode() {
    FArea = FLocal.read_bool(QStringLiteral("setting"), QStringLiteral("use_area_weather"), true);
    for (int l = 0; l < kWeatherLevels; ++l) {
        cboLevel[l]->setVisible(FArea);
        lbLevel[l]->setVisible(FArea);
    }
    edtCity->setVisible(!FArea);
    lbCityName->setVisible(!FArea);
}

void TfrmSetWeather::fill_sources() {
    QString err;
    std::vector<TWeatherSource> sources;
    // With no folder set nothing is loaded and the list becomes empty. A load error is shown, and
    // whatever load_weather_sources left in sources is still listed.
    if (!FWeatherDir.isEmpty() && !load_weather_sources(FWeatherDir, sources, &err) && FDialog)
        FDialog->show_error(err);
    FSources = std::move(sources);
    {
        // The scope stops currentIndexChanged from running source_changed while the box is
        // refilled, so source_changed runs once, below.
        TLoading::Scope s(FLoading);
        cboSource->clear();
        for (const TWeatherSource& src : FSources) cboSource->addItem(src.title);
        cboSource->setCurrentIndex(FSources.empty() ? -1 : 0);
    }
    source_changed();
}

const TWeatherSource* TfrmSetWeather::source() const {
    const int i = cboSource->currentIndex();
    // Follows the box's index; null when no source is chosen.
    return i >= 0 && size_t(i) < FSources.size() ? &FSources[size_t(i)] : nullptr;
}

void TfrmSetWeather::source_changed() {
    // FRoot is reset before loading, so a failed load or no source leaves an empty tree and empty
    // level boxes instead of the previous source's places.
    FRoot = TWeatherPlace();
    if (const TWeatherSource* src = source()) {
        QString err;
        if (!load_weather_places(FWeatherDir, *src, FRoot, &err)) {
            FRoot = TWeatherPlace();
            if (FDialog) FDialog->show_error(err);
        }
    }
    fill_level(0);
}

// Walks from FRoot down the boxes above level to find the parent; a box above with no valid index
// gives a null parent and an empty, disabled box. The first child is selected, then the next level
// is filled, so one call refills every level from level down. For example, fill_level(1) follows
// the first box's index into FRoot.children, lists that place's children, then fills the two
// levels below.
void TfrmSetWeather::fill_level(int level) {
    if (level >= kWeatherLevels) return;
    const TWeatherPlace* parent = &FRoot;
    for (int l = 0; l < level && parent; ++l) {
        const int i = cboLevel[l]->currentIndex();
        parent = i >= 0 && size_t(i) < parent->children.size() ? &parent->children[size_t(i)] : nullptr;
    }
    {
        TLoading::Scope s(FLoading);
        cboLevel[level]->clear();
        if (parent)
            for (const TWeatherPlace& p : parent->children) cboLevel[level]->addItem(p.name);
        cboLevel[level]->setCurrentIndex(cboLevel[level]->count() > 0 ? 0 : -1);
        cboLevel[level]->setEnabled(cboLevel[level]->count() > 0);
    }
    fill_level(level + 1);
}

int TfrmSetWeather::source_count() const { return int(FSources.size()); }

void TfrmSetWeather::choose_source(int index) { cboSource->setCurrentIndex(index); }

// Setting an index here, outside FLoading, fires that box's handler, which refills the lower
// levels before the next name is looked up. An empty name, or running out of names, stops the walk
// with true and keeps the lower levels' first entries.
bool TfrmSetWeather::choose_place(const QStringList& names) {
    for (int l = 0; l < kWeatherLevels && l < names.size(); ++l) {
        if (names[l].isEmpty()) break;
        const int i = cboLevel[l]->findText(names[l]);
        if (i < 0) return false;
        cboLevel[l]->setCurrentIndex(i);
    }
    return true;
}

const TWeatherPlace* TfrmSetWeather::chosen_place() const {
    // Returns the deepest place whose box and every box above it hold a valid index; null when
    // even the first level has none.
    const TWeatherPlace* place = nullptr;
    const TWeatherPlace* parent = &FRoot;
    for (int l = 0; l < kWeatherLevels; ++l) {
        const int i = cboLevel[l]->currentIndex();
        if (i < 0 || size_t(i) >= parent->children.size()) break;
        place = &parent->children[size_t(i)];
        parent = place;
    }
    return place;
}

QString TfrmSetWeather::address() const {
    QStringList names;
    // Levels with no selection are skipped, so two chosen levels over empty lower boxes give two
    // names.
    for (int l = 0; l < kWeatherLevels; ++l)
        if (cboLevel[l]->currentIndex() >= 0) names << cboLevel[l]->currentText();
    return names.join(u' ');
}

void TfrmSetWeather::set_contents(const QStringList& fields) {
    for (int i = 0; i < lstContent->count(); ++i) {
        QListWidgetItem* item = lstContent->item(i);
        item->setCheckState(fields.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
    }
}

QStringList TfrmSetWeather::contents() const {
    QStringList out;
    for (int i = 0; i < lstContent->count(); ++i)
        if (lstContent->item(i)->checkState() == Qt::Checked) out << lstContent->item(i)->data(Qt::UserRole).toString();
    return out;
}

// With area selection off, only the typed and trimmed name is set and the code stays empty. With
// it on, the chosen place's name, code, py1 and py2 are copied without its children. With no place
// chosen, "city" and "id" are empty strings. "url" comes from weather_source_url and is present
// only when the source has a url.
json TfrmSetWeather::weather_json() const {
    json j = json::object();
    const TWeatherSource* src = source();
    TWeatherPlace place;
    if (!FArea)
        place.name = edtCity->text().trimmed();
    else if (const TWeatherPlace* p = chosen_place())
        place = {p->name, p->code, p->py1, p->py2, {}};
    if (src) j["title"] = src->title.toStdString();
    if (src && !src->url.isEmpty()) j["url"] = weather_source_url(src->url, place).toStdString();
    j["city"] = place.name.toStdString();
    j["id"] = place.code.toStdString();
    j["formatStr"] = weather_format_text(contents()).toStdString();
    return j;
}

void TfrmSetWeather::restore_choice() {
    const QString title = FLocal.read_string(kSection, QStringLiteral("source"), QString());
    // Every source whose title matches is chosen in turn, so the last match wins, and no match
    // keeps the current source. choose_source fires source_changed, which reloads the place tree
    // before the names are picked.
    for (size_t i = 0; i < FSources.size(); ++i)
        if (FSources[i].title == title) choose_source(int(i));
    QStringList names;
    for (const char* key : kLevelKeys) names << FLocal.read_string(kSection, QLatin1String(key), QString());
    // A name a list no longer has stops the walk at that level, and the result is ignored.
    choose_place(names);
    edtCity->setText(FLocal.read_string(kSection, QStringLiteral("city_name"), QString()));
}

void TfrmSetWeather::keep_choice() {
    // Nothing is kept when no local.ini was loaded. Autosave is turned off for the writes and back
    // on afterwards, and the file is written by save().
    if (FLocal.path().isEmpty()) return;
    FLocal.set_autosave(false);
    if (const TWeatherSource* src = source()) FLocal.write_string(kSection, QStringLiteral("source"), src->title);
    for (int l = 0; l < kWeatherLevels; ++l)
        FLocal.write_string(kSection, QLatin1String(kLevelKeys[l]),
                            cboLevel[l]->currentIndex() >= 0 ? cboLevel[l]->currentText() : QString());
    FLocal.write_string(kSection, QStringLiteral("city_name"), edtCity->text().trimmed());
    FLocal.set_autosave(true);
    if (!FLocal.save()) log_write("local.ini not written:", FLocal.path());
}

int TfrmSetWeather::exec_on(TLEDText_weather& item) {
    // The checked contents are the fields named in the item's formatStr, or kDefaultContents when
    // it names none. On cancel, nothing is changed or kept.
    QStringList shown = weather_fields_in(QString::fromStdString(js_str(item.FWeatherJson, "formatStr")));
    set_contents(shown.isEmpty() ? kDefaultContents : shown);
    const int result = exec();
    if (result != QDialog::Accepted) return result;
    const json settings = weather_json();
    const QString city = QString::fromStdString(js_str(settings, "city"));
    const QString code = QString::fromStdString(js_str(settings, "id"));
    // An area place chosen without a code is only logged; the item is still updated.
    if (FArea && chosen_place() && code.isEmpty()) log_write("adcode unexist!", city);
    item.apply_weather_json(settings);
    // An empty city leaves the item's city id, name and address as they were, though the settings
    // are applied regardless. In city mode the address is the typed city.
    if (!city.isEmpty()) {
        item.FCityID = code;
        item.FCityName = city;
        item.FAddr = FArea ? address() : city;
    }
    item.buildFormat();
    keep_choice();
    return result;
}

void TfrmSetWeather::start_update() {
    // Ignored with no server or while an update is running. The updater is built once per server
    // or folder setting and reused, and finished is connected only when it is created, so
    // update_done runs once per update.
    if (FServer.isEmpty() || (FUpdate && FUpdate->busy())) return;
    if (!FUpdate) {
        FUpdate = std::make_unique<TWeatherUpdate>(FServer, FWeatherDir, FHttp);
        connect(FUpdate.get(), &TWeatherUpdate::finished, this,
                [this](int result, const QString&) { update_done(result); });
    }
    btnUpdate->setEnabled(false);
    lbUpdateState->setText(FTexts.text(kNode + QStringLiteral("/updating")));
    // A start that fails at once is reported as failed, which enables the button again.
    if (!FUpdate->start()) update_done(TWeatherUpdate::failed);
}

void TfrmSetWeather::update_done(int result) {
    // The button is enabled again whatever the result. Only updated reloads the sources and
    // restores the choice kept in local.ini. Any result other than up_to_date or updated shows the
    // network error text and, with an IDialog, an error box.
    btnUpdate->setEnabled(!FServer.isEmpty());
    switch (result) {
    case TWeatherUpdate::up_to_date:
        lbUpdateState->setText(FTexts.text(kNode + QStringLiteral("/up_to_date")));
        break;
    case TWeatherUpdate::updated:
        lbUpdateState->setText(FTexts.text(kNode + QStringLiteral("/updated")));
        fill_sources();
        restore_choice();
        break;
    default:
        lbUpdateState->setText(QStringLiteral("net err!"));
        if (FDialog) FDialog->show_error(lbUpdateState->text());
        break;
    }
    emit update_finished(result);
}

}  // namespace sd
