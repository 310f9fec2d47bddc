#include "ui/frm_main.h"

#include "base/dialog.h"
#include "base/json.h"
#include "base/node_doc.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/send/task_sender.h"
#include "core/store/program_store.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "device/transport/link_setup.h"
#include "ui/dialogs/tree_actions.h"
#include "ui/task_list_view.h"
#include "ui/vst_json.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

namespace sd {

namespace {

constexpr int kProgramNode = 1;

void collect_programs(const TNode& n, const QString& group, std::vector<std::pair<std::string, QString>>& out) {
    for (const auto& c : n.childs) {
        const QString name = QString::fromStdString(js_str(c->attrs, "name"));
        if (js_int(c->attrs, "type", -1) == kProgramNode)
            out.emplace_back(c->id(), group.isEmpty() ? name : group + QStringLiteral(" / ") + name);
        else
            collect_programs(*c, name, out);
    }
}

}  // namespace

TfrmMain::TfrmMain(TDM& dm, QWidget* parent) : QMainWindow(parent), dm_(dm) {
    const TLanguage& l = dm.language();
    auto t = [&](const char* key) { return l.text(QString::fromLatin1(key)); };
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(dm.caption(l.app_name(QStringLiteral("signdesk")), QStringLiteral(SIGNDESK_VERSION)));

    // Device tree with its filter.
    model_ = new TVST_json(dm.tree(), l, this);
    filter_ = new TDevFilter(this);
    filter_->setSourceModel(model_);
    filter_->setRecursiveFilteringEnabled(false);
    tvDev_ = new QTreeView(this);
    tvDev_->setObjectName(QStringLiteral("tvDev"));
    tvDev_->setModel(filter_);
    tvDev_->setUniformRowHeights(true);
    tvDev_->header()->setSectionResizeMode(QHeaderView::Interactive);
    tvDev_->setColumnWidth(TVST_json::colName, 180);
    tvDev_->setColumnWidth(TVST_json::colId, 100);
    tvDev_->setColumnWidth(TVST_json::colOnline, 60);
    tvDev_->setColumnWidth(TVST_json::colAddress, 110);
    install_tree_actions(*tvDev_, dm, [this](const QModelIndex& i) { return model_->node(filter_->mapToSource(i)); });
    cbFilter_ = new QComboBox(this);
    cbFilter_->setObjectName(QStringLiteral("cbFilter"));
    for (int c = 0; c < TVST_json::colCount; ++c) cbFilter_->addItem(model_->headerData(c, Qt::Horizontal).toString(), c);
    edFilter_ = new QLineEdit(this);
    edFilter_->setObjectName(QStringLiteral("edFilter"));
    edFilter_->setPlaceholderText(t("frmMain/filter"));
    edFilter_->setClearButtonEnabled(true);
    auto apply_filter = [this] {
        filter_->set_filter(cbFilter_->currentData().toInt(), edFilter_->text());
        tvDev_->expandAll();
    };
    connect(edFilter_, &QLineEdit::textChanged, this, apply_filter);
    connect(cbFilter_, &QComboBox::currentIndexChanged, this, apply_filter);

    auto* left = new QWidget(this);
    auto* filter_row = new QHBoxLayout;
    filter_row->addWidget(cbFilter_);
    filter_row->addWidget(edFilter_, 1);
    auto* left_box = new QVBoxLayout(left);
    left_box->setContentsMargins(0, 0, 0, 0);
    left_box->addLayout(filter_row);
    left_box->addWidget(tvDev_, 1);

    auto* current = new TTaskListView(dm.tasks(), l, true, this);
    current->setObjectName(QStringLiteral("tvTask_cur"));
    tasks_ = new TTaskListView(dm.tasks(), l, false, this);
    tasks_->setObjectName(QStringLiteral("tvTask_list"));

    splitLeft_ = new QSplitter(Qt::Horizontal, this);
    splitLeft_->setObjectName(QStringLiteral("splitLeft"));
    splitLeft_->addWidget(left);
    splitLeft_->addWidget(current);
    splitLeft_->setStretchFactor(0, 3);
    splitLeft_->setStretchFactor(1, 2);
    splitMain_ = new QSplitter(Qt::Vertical, this);
    splitMain_->setObjectName(QStringLiteral("splitMain"));
    splitMain_->addWidget(splitLeft_);
    splitMain_->addWidget(tasks_);
    splitMain_->setStretchFactor(0, 3);
    splitMain_->setStretchFactor(1, 1);
    setCentralWidget(splitMain_);

    // Menus.
    QMenu* mDev = menuBar()->addMenu(t("frmMain/mnDevice"));
    acScan_ = mDev->addAction(t("frmMain/mnScan"), this, [this] { scan(); });
    acScan_->setObjectName(QStringLiteral("acScan"));
    acScan_->setEnabled(dm.FType_trans == kTransLan);
    mDev->addAction(t("frmMain/mnCheck_all"), this, [this] { model_->set_all_checked(true); });
    mDev->addAction(t("frmMain/mnUncheck_all"), this, [this] { model_->set_all_checked(false); });
    QMenu* mSend = menuBar()->addMenu(t("frmMain/mnSend"));
    QAction* acPgm = mSend->addAction(t("frmMain/mnSend_pgm"), this, [this] { choose_program(); });
    acPgm->setObjectName(QStringLiteral("acSend_pgm"));
    QAction* acTime = mSend->addAction(t("cmd/timing"), this, [this] { sync_time(); });
    acTime->setObjectName(QStringLiteral("acSync_time"));

    // The core's notices. The tree's nodes are read by pointer, so the model
    // is reset in the same call that reports a change, never later.
    connect(&dm, &TDM::tree_changed, this, &TfrmMain::tree_reloaded);
    dm.sender().set_on_dev_changed([this] { tree_reloaded(); });
    dm.tasks().set_on_changed([this, current](int which) {
        current->changed(which);
        tasks_->changed(which);
    });
    tree_reloaded();
    resize(1000, 700);
}

TfrmMain::~TfrmMain() {
    // The core object outlives the window.
    dm_.sender().set_on_dev_changed({});
    dm_.tasks().set_on_changed({});
}

void TfrmMain::tree_reloaded() {
    // New rows open; what the operator closed stays closed while only states change.
    if (model_->reload()) tvDev_->expandAll();
}

bool TfrmMain::have_checked() {
    if (!dm_.tree().ids_dev_checked().empty()) return true;
    dm_.dialog().show_warning(dm_.language().text(QStringLiteral("frmMain/no_dev_checked")));
    return false;
}

std::vector<std::pair<std::string, QString>> TfrmMain::programs() const {
    std::vector<std::pair<std::string, QString>> out;
    collect_programs(dm_.store().root_summary(), QString(), out);
    return out;
}

bool TfrmMain::send_program(const std::string& id_pgm) {
    if (!have_checked()) return false;
    const TNode* pgm = dm_.store().get_pgm(id_pgm);
    if (!pgm) {
        dm_.dialog().show_warning(dm_.language().text(QStringLiteral("frmMain/no_pgm")));
        return false;
    }
    const json list = {{"childs", json::array({{{"type", kProgramNode}, {"id", id_pgm}, {"name", js_str(pgm->attrs, "name")}}})}};
    return dm_.send_task_multi(list);
}

bool TfrmMain::sync_time() {
    if (!have_checked()) return false;
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"));
    const json doc = {{"cmd", {{"timing", now.toStdString()}}}};
    return dm_.send_task("timing", doc.dump(), 0, "");
}

bool TfrmMain::scan(const QStringList& targets) {
    if (dm_.FType_trans != kTransLan) return false;
    if (targets.isEmpty()) return dm_.trans().scan_now();
    bool ok = true;
    for (const QString& t : targets) ok = dm_.trans().scan_now(t.toStdString()) && ok;
    return ok;
}

void TfrmMain::choose_program() {
    if (!have_checked()) return;
    dm_.store().get_list_pgm();
    const auto list = programs();
    if (list.empty()) {
        dm_.dialog().show_info(dm_.language().text(QStringLiteral("frmMain/no_pgm")));
        return;
    }
    QStringList names;
    for (const auto& p : list) names << p.second;
    bool ok = false;
    const QString chosen = QInputDialog::getItem(this, dm_.language().text(QStringLiteral("frmMain/mnSend_pgm")),
                                                 dm_.language().text(QStringLiteral("frmMain/choose_pgm")), names, 0,
                                                 false, &ok);
    if (!ok) return;
    const auto i = names.indexOf(chosen);
    if (i >= 0) send_program(list[size_t(i)].first);
}

}  // namespace sd
