/*
 * Shows the device list panel: a tree view over a JSON tree model seen through a filter proxy,
 * with a search bar, an all/online switch, and labels for the status and the checked count. Typing
 * restarts a one-second single-shot timer that rebuilds the filter string, while the combo box and
 * the switch rebuild it at once. RefreshList asks the server or relay for online states, or
 * rescans the local link, and ends in refresh_immediately. search_list and the number import can
 * replace the loaded tree and emit the core's tree_changed. FbRefresh keeps these steps from
 * overlapping.
 */
#include "ui/frm_list_dev.h"

#include "base/dialog.h"
#include "base/log.h"
#include "base/node_doc.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/org_load/org_load.h"
#include "core/tree/dev_import.h"
#include "core/tree/org_tree.h"
#include "device/transport/link_setup.h"
#include "server/web/interface_web.h"
#include "ui/vst_json.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>

namespace sd {

namespace {

// Search kinds: language key of the entry and the filter it makes (the text
// typed is appended to the last key).
struct TSearchKind {
    // This suffix is appended to "frmList_dev/key_search/" to form the combo entry's caption path.
    const char* lang_key;
    // Stored as the combo item's data. With text "abc", the first entry yields the filter
    // "type=2,name=abc".
    const char* filter;
};
// The combo's item order follows this array. btnSearchClick assumes indexes 0 and 1 are the device
// name and number (kind < 2), and loadlanguage indexes this array with the combo's row.
const TSearchKind kSearchKinds[] = {
    {"name_dev", "type=2,name"},
    {"no_dev", "no_dev"},
    {"name_unit", "type=0,name"},
    {"model_dev", "show_ver"},
};

// These modes talk to devices directly, so the constructor hides the all/online switch and starts
// with online checked.
bool local_link(int mode) { return mode == kTransLan || mode == kTransSerial; }

// Numbers named in a message before "...".
constexpr size_t kNumbersShown = 10;
// The gateway's search key for a list of device numbers.
constexpr int kSearchByNumbers = 255;

}  // namespace

TfrmList_dev::TfrmList_dev(TDM& dm, QWidget* parent) : QWidget(parent), dm_(dm) {
    setObjectName(QStringLiteral("frmList_dev"));
    model_ = new TVST_json(dm.tree(), dm.language(), this);
    filter_ = new TDevFilter(this);
    filter_->setSourceModel(model_);
    // With recursive filtering off, the proxy does not keep a parent row just because a child
    // matches, so TDevFilter's own test decides for each row.
    filter_->setRecursiveFilteringEnabled(false);
    tvDev_ = new QTreeView(this);
    tvDev_->setObjectName(QStringLiteral("tvDev"));
    tvDev_->setModel(filter_);
    tvDev_->setUniformRowHeights(true);
    tvDev_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvDev_->header()->setSectionResizeMode(QHeaderView::Interactive);

    cboKey_filter_ = new QComboBox(this);
    cboKey_filter_->setObjectName(QStringLiteral("cboKey_filter"));
    // Item texts stay empty here and are filled by index in loadlanguage. That is why the combo's
    // count must equal the array's size.
    for (size_t i = 0; i < std::size(kSearchKinds); ++i) cboKey_filter_->addItem(QString(), QString::fromLatin1(kSearchKinds[i].filter));
    edtSearch_ = new QLineEdit(this);
    edtSearch_->setObjectName(QStringLiteral("edtSearch"));
    edtSearch_->setClearButtonEnabled(true);
    btnSearch_ = new QPushButton(this);
    btnSearch_->setObjectName(QStringLiteral("btnSearch"));
    // Locally the filter does all the work; the server's list is refreshed with it.
    btnSearch_->setVisible(dm.FType_trans == kTransServer || dm.FType_trans == kTransRelay);
    rbAll_ = new QRadioButton(this);
    rbAll_->setObjectName(QStringLiteral("rbAll"));
    rbOnline_ = new QRadioButton(this);
    rbOnline_->setObjectName(QStringLiteral("rbOnline"));
    auto* group = new QButtonGroup(this);
    group->addButton(rbAll_);
    group->addButton(rbOnline_);
    lbStatus_ = new QLabel(this);
    lbStatus_->setObjectName(QStringLiteral("lbStatus"));
    lbChecked_ = new QLabel(this);
    lbChecked_->setObjectName(QStringLiteral("lbChecked"));

    auto* search = new QHBoxLayout;
    search->addWidget(cboKey_filter_);
    search->addWidget(edtSearch_, 1);
    search->addWidget(btnSearch_);
    auto* switches = new QHBoxLayout;
    switches->addWidget(rbAll_);
    switches->addWidget(rbOnline_);
    switches->addStretch(1);
    switches->addWidget(lbChecked_);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addLayout(search);
    box->addLayout(switches);
    box->addWidget(tvDev_, 1);
    box->addWidget(lbStatus_);

    // In the local modes only the devices that answer are of interest.
    const bool local = local_link(dm.FType_trans);
    rbAll_->setVisible(!local);
    rbOnline_->setVisible(!local);
    (local ? rbOnline_ : rbAll_)->setChecked(true);

    // The timer is single-shot at 1000 ms, so a burst of typing produces one filter pass.
    tmr_filter_.setSingleShot(true);
    tmr_filter_.setInterval(1000);
    connect(&tmr_filter_, &QTimer::timeout, this, &TfrmList_dev::filter_change);
    // Each keystroke restarts the timer, so the filter runs one second after the last key is
    // pressed.
    connect(edtSearch_, &QLineEdit::textChanged, this, [this] { tmr_filter_.start(); });
    connect(cboKey_filter_, &QComboBox::currentIndexChanged, this, &TfrmList_dev::filter_change);
    connect(rbOnline_, &QRadioButton::toggled, this, &TfrmList_dev::filter_change);
    connect(btnSearch_, &QPushButton::clicked, this, &TfrmList_dev::btnSearchClick);
    connect(model_, &TVST_json::checked_changed, this, &TfrmList_dev::update_checked_label);
    // Only the name column sorts (ascending first, then flipping); another column clears the sort.
    tvDev_->header()->setSectionsClickable(true);
    tvDev_->header()->setSortIndicatorShown(true);
    // Worked sequence for the name column: from any value other than ascending, the first click
    // gives ascending, the next descending, then ascending again. Clicking any other column sets
    // sort_order_ to -1, and the proxy's sort(-1) gives back the source order.
    connect(tvDev_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section != 0) {
            sort_order_ = -1;
            filter_->sort(-1);
            tvDev_->header()->setSortIndicator(-1, Qt::AscendingOrder);
            return;
        }
        sort_order_ = sort_order_ == int(Qt::AscendingOrder) ? int(Qt::DescendingOrder) : int(Qt::AscendingOrder);
        filter_->sort(0, Qt::SortOrder(sort_order_));
        tvDev_->header()->setSortIndicator(0, Qt::SortOrder(sort_order_));
    });

    // set_vst_column, loadlanguage, filter_change and tree_reloaded run last because each of them
    // reads the widgets and model created above.
    set_vst_column();
    loadlanguage();
    filter_change();
    tree_reloaded();
}

void TfrmList_dev::set_vst_column() {
    std::vector<TVST_json::TColumn> cols;
    // The column set depends on the mode: nine columns for the server, six for the relay, and nine
    // others for the local modes.
    switch (dm_.FType_trans) {
    case kTransServer:
        cols = {{"name", 200}, {"no_dev", 80}, {"count_pgm", 50}, {"show_color", 64}, {"w", 40},
                {"h", 40},     {"show_ver", 180}, {"ts_on", 120}, {"ts_off", 120}};
        break;
    case kTransRelay:
        cols = {{"name", 200}, {"no_dev", 80}, {"show_color", 64}, {"w", 40}, {"h", 40}, {"show_ver", 128}};
        break;
    default:
        cols = {{"name", 200}, {"no_dev", 80}, {"show_param", 160}, {"show_color", 64}, {"w", 40},
                {"h", 40},     {"show_ver", 180}, {"show_decode", 64}, {"show_ts_last", 120}};
        break;
    }
    model_->set_columns_ex(cols);
    // Widths are applied after set_columns_ex, so column i of the view matches cols[i].
    for (size_t i = 0; i < cols.size(); ++i) tvDev_->setColumnWidth(int(i), cols[i].width);
}

void TfrmList_dev::loadlanguage() {
    const TLanguage& l = dm_.language();
    for (int i = 0; i < cboKey_filter_->count(); ++i)
        cboKey_filter_->setItemText(i, l.text(QStringLiteral("frmList_dev/key_search/") + QLatin1String(kSearchKinds[i].lang_key)));
    edtSearch_->setPlaceholderText(l.text(QStringLiteral("frmList_dev/edtSearch")));
    btnSearch_->setText(l.text(QStringLiteral("frmList_dev/btnSearch")));
    rbAll_->setText(l.text(QStringLiteral("frmList_dev/rbAll")));
    rbOnline_->setText(l.text(QStringLiteral("frmList_dev/rbOnline")));
    // The model, the status line and the checked label are retranslated here as well, because
    // their texts come from language messages.
    model_->retranslate();
    refresh_statistisc();
    update_checked_label();
}

void TfrmList_dev::tree_reloaded() {
    // New rows open; what the operator closed stays closed while only states change.
    if (model_->reload()) tvDev_->expandAll();
    // A device that came or went online changes what the online switch shows.
    filter_->invalidate();
    refresh_statistisc();
}

void TfrmList_dev::RefreshList() {
    // This is a re-entry guard: the server request waits with events running, so a second call
    // could arrive before the first has finished.
    if (FbRefresh) return;
    FbRefresh = true;
    try {
        // Without a server login there is nobody to ask; the list shows what it holds.
        const bool logged_in = dm_.FType_trans == kTransRelay || !dm_.web().token().isEmpty();
        if ((dm_.FType_trans == kTransServer || dm_.FType_trans == kTransRelay) && logged_in) {
            // The requests wait with events running: the notice shows until
            // the states are in, and the list repaints once at the end.
            lbStatus_->setText(message("refreshing_data", "刷新数据..."));
            // The relay answers later: the list may be gone by then.
            const bool started = dm_.refresh_online([self = QPointer<TfrmList_dev>(this)](int) {
                if (!self) return;
                self->FbRefresh = false;
                self->refresh_immediately();
            });
            // If no request started, control falls through and the flag is reset and the view
            // repainted at once.
            if (started) return;
        } else if (local_link(dm_.FType_trans) && dm_.trans().link()) {
            dm_.trans().scan_now();
        }
    } catch (const std::exception& e) {
        // The exception is only logged. The flag is still reset and the list repainted below, so a
        // failure cannot leave FbRefresh stuck at true.
        log_write("except", e.what(), "TfrmListDevice.RefreshList");
    }
    FbRefresh = false;
    refresh_immediately();
}

void TfrmList_dev::btnSearchClick() {
    // A refresh running walks the tree a search would replace.
    if (FbRefresh || dm_.online_refresh_running()) return;
    const int kind = cboKey_filter_->currentIndex();
    const QString text = edtSearch_->text().trimmed();
    // Disabling the button stops a second click while a search waits, and both branches re-enable
    // it when they return.
    btnSearch_->setEnabled(false);
    // Device names and numbers are looked up on the server when the login
    // did not load the whole organisation; otherwise the filter does the work.
    if (dm_.FType_trans == kTransServer && dm_.org().FShow_sub < 3 && kind < 2 && !text.isEmpty())
        search_list(kind, text);
    else {
        filter_change();
        RefreshList();
    }
    btnSearch_->setEnabled(true);
}

bool TfrmList_dev::search_list(int kind, const QString& value) {
    if (FbRefresh || dm_.online_refresh_running()) return false;
    IDialog& dlg = dm_.dialog();
    lbStatus_->setText(message("searching", "搜索中..."));
    // No refresh may start on the tree while it is being built.
    FbRefresh = true;
    // The search starts from the root stage. The model reads the nodes by
    // pointer, so it follows each replacement at once: the request below
    // waits with events running.
    if (dm_.org().reset_data_root()) {
        emit dm_.tree_changed();
        tree_reloaded();
    }
    // Search kind 0 (name) is passed as 1, and kind 1 (number) as 0. An empty result means the
    // load was accepted.
    const QString refused = dm_.org().load_data_dev_by_kv(kind == 0 ? 1 : 0, value.toStdString(), false);
    // The flag must be cleared before RefreshList at the end, which would otherwise return at
    // once.
    FbRefresh = false;
    emit dm_.tree_changed();
    tree_reloaded();
    if (!refused.isEmpty()) {
        refresh_statistisc();
        dlg.show_warning(refused + QLatin1Char(' ') + message("reset_query", "请重新设置查询条件!"));
        return false;
    }
    filter_change();
    RefreshList();
    return true;
}

// Stopping the timer drops a pending delayed pass, since the filter is applied now.
void TfrmList_dev::refresh_immediately() {
    tmr_filter_.stop();
    filter_change();
    refresh_statistisc();
    tvDev_->viewport()->update();
}

void TfrmList_dev::filter_change() {
    // This guard keeps signals raised while the filter is set or the rows expand from starting a
    // nested pass.
    if (filtering_) return;
    filtering_ = true;
    tmr_filter_.stop();
    const QString text = edtSearch_->text().trimmed();
    QString f;
    // The literal "filterText" counts as no text. Example: combo index 1 and text " 123 " give
    // "no_dev=123".
    if (!text.isEmpty() && text != QLatin1String("filterText")) f = cboKey_filter_->currentData().toString() + QLatin1Char('=') + text;
    SetFilter(f);
    tvDev_->expandAll();
    filtering_ = false;
}

void TfrmList_dev::SetFilter(const QString& text) {
    QString f = text;
    // Example: "no_dev=123" with online checked becomes "no_dev=123,bOnline=1"; with no search
    // text it is just "bOnline=1".
    if (rbOnline_->isChecked()) f += (f.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("bOnline=1");
    filter_->set_filter(f);
}

QString TfrmList_dev::GetFilter() const { return filter_->filter_text(); }

std::pair<int, int> TfrmList_dev::counts() const {
    int total = 0, online = 0;
    // The walk covers the whole loaded tree, not the filtered rows. Only nodes whose type is
    // kNodeDev add to the total and the online count.
    std::function<void(const TNode&)> walk = [&](const TNode& n) {
        if (js_int(n.attrs, "type", -1) == kNodeDev) {
            ++total;
            online += js_flag(n.attrs, "bOnline");
        }
        for (const auto& c : n.childs) walk(*c);
    };
    walk(dm_.tree().root());
    return {total, online};
}

void TfrmList_dev::refresh_statistisc() {
    const auto [total, online] = counts();
    // In this case the status uses the organisation counts stored on the root's attributes, and
    // only the walked online count is taken from counts().
    if (dm_.FType_trans == kTransServer && dm_.org().FShow_sub < 3) {
        // A tree loaded on demand: the organisation's counts beside what the search loaded.
        const json& r = dm_.tree().root().attrs;
        lbStatus_->setText(format_text(message("status_all", "子单位:%d 分组:%d 设备:%d/%d 在线:%d"),
                                       {int(js_int(r, "count_unit")), int(js_int(r, "count_group_dev")),
                                        int(js_int(r, "count_dev_search")), int(js_int(r, "count_dev")), online}));
        return;
    }
    lbStatus_->setText(format_text(dm_.language().get_message(QStringLiteral("status_simple"), QStringLiteral("设备:%d 在线:%d")),
                                   {total, online}));
}

void TfrmList_dev::update_checked_label() {
    lbChecked_->setText(dm_.language().get_public(QStringLiteral("count_checked"), QStringLiteral("勾选设备")) +
                        QStringLiteral(":") + QString::number(model_->count_checked()));
}

json TfrmList_dev::nodes_checked() const {
    // Ids come from the model's comma-separated checked text. Empty pieces and ids the tree cannot
    // find are skipped, and the rest give {"childs":[attrs, ...]}.
    json out = {{"childs", json::array()}};
    for (const QString& id : QString::fromStdString(model_->checked_text()).split(u',', Qt::SkipEmptyParts))
        if (const TNode* n = dm_.tree().get_dev_by_id(id.toStdString())) out["childs"].push_back(n->attrs);
    return out;
}

QString TfrmList_dev::message(const char* key, const char* zh) const {
    // The key and the built-in Chinese text are passed together to get_message.
    return dm_.language().get_message(QString::fromLatin1(key), QString::fromUtf8(zh));
}

bool TfrmList_dev::import_numbers() {
    const QString title = dm_.language().text(QStringLiteral("tree_menu/import_dev"));
    const QString path =
        QFileDialog::getOpenFileName(this, title, QString(), QStringLiteral("dev Files (*.txt *.xls *.xlsx);;* (*)"));
    if (path.isEmpty()) return false;
    // Text files use column 1. Spreadsheets ask for a column from 1 to 1024, starting at 1, and
    // cancelling that prompt ends the import with nothing changed.
    int column = 1;
    if (dev_numbers_file_is_sheet(path)) {
        bool ok = false;
        column = QInputDialog::getInt(this, title, dm_.language().text(QStringLiteral("frmList_dev/import_column")), 1, 1,
                                      1024, 1, &ok);
        if (!ok) return false;
    }
    return import_numbers_file(path, column);
}

bool TfrmList_dev::import_numbers_file(const QString& path, int column) {
    IDialog& dlg = dm_.dialog();
    TDevNumbers got;
    QString err;
    // A read failure is logged and shown with its error text, and nothing is checked.
    if (!read_dev_numbers(path, column, got, &err)) {
        log_write("import dev numbers:", err.toStdString());
        dlg.show_warning(message("failed_import_dev", "导入设备编号失败:") + err);
        return false;
    }
    if (got.numbers.empty()) {
        dlg.show_warning(message("no_dev_in_file", "文件中没有设备编号!"));
        return false;
    }
    // On the server, the named devices are loaded into the tree first, so the lookups below can
    // find them. Numbers A and B are sent as "A,B".
    if (dm_.FType_trans == kTransServer) {
        std::string joined;
        for (const std::string& no : got.numbers) joined += (joined.empty() ? "" : ",") + no;
        const QString refused = dm_.org().load_data_dev_by_kv(kSearchByNumbers, joined, true);
        if (!refused.isEmpty()) {
            dlg.show_warning(refused + QLatin1Char(' ') + message("reset_query", "请重新设置查询条件!"));
            return false;
        }
        emit dm_.tree_changed();
        tree_reloaded();
    }
    std::vector<std::string> known, unknown;
    for (const std::string& no : got.numbers) {
        const TNode* d = dm_.tree().get_dev_by_id(no);
        (d && js_int(d->attrs, "type", -1) == kNodeDev ? known : unknown).push_back(no);
    }
    // A file naming no device of the tree leaves the operator's choice as it was.
    if (!known.empty()) model_->check_only(known);
    const int checked = int(known.size());
    QString text = format_text(message("import_dev_checked", "已勾选%d个设备"), {checked});
    // The count of skipped numbers from the file is appended to the same message.
    if (got.skipped() > 0)
        text += QLatin1Char(' ') + format_text(message("import_dev_skipped", "%d个编号被跳过(不足十位、含反斜杠或重复)"), {got.skipped()});
    if (unknown.empty()) {
        dlg.show_info(text);
        return true;
    }
    // Numbers the tree does not hold are told, not dropped in silence.
    QString list;
    // Example: with 13 unknown numbers, the first ten are listed and followed by "...", while the
    // log records all 13.
    for (size_t i = 0; i < unknown.size() && i < kNumbersShown; ++i)
        list += (i ? QStringLiteral(",") : QString()) + QString::fromStdString(unknown[i]);
    if (unknown.size() > kNumbersShown) list += QStringLiteral("...");
    log_write("import dev numbers not in tree:", int(unknown.size()));
    dlg.show_warning(text + QLatin1Char('\n') +
                     format_text(message("import_dev_unknown", "%d个设备编号不在设备树中:"), {int(unknown.size())}) + list);
    // The import succeeds when at least one device was checked, even though a warning was shown.
    return checked > 0;
}

TNode* TfrmList_dev::node_selected() const {
    const QModelIndex i = tvDev_->currentIndex();
    // The view's index belongs to the proxy, so it is mapped to the source model before the node
    // is looked up.
    return i.isValid() ? model_->node(filter_->mapToSource(i)) : nullptr;
}

}  // namespace sd
