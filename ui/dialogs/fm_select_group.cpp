/*
 * Picks a target unit, and with kind 1 also one of its device groups, from the organisation tree.
 * fill_units loads the unit box depth first, and unit_changed reloads the group list from the
 * chosen unit's leading group children. The box's editable text is also a search field: Enter
 * fills a hit list of matching units, and choosing a hit selects that unit in the box. The
 * dialog's height is fixed from the constants below and grows by the hit list's height while the
 * list shows. choose_unit_group runs set_type, show_units and exec, then copies the selected ids
 * and names into the JSON result.
 */
#include "ui/dialogs/fm_select_group.h"

#include "base/node_doc.h"
#include "core/tree/org_tree.h"

#include <QDialogButtonBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace sd {

namespace {

// Below 11 hits the list is 16 pixels per row plus its frame, and from 11 hits on it is fixed at
// 160 and scrolls.
constexpr int kRowsBeforeScroll = 11;
constexpr int kHitRowHeight = 16;
constexpr int kHitListMax = 160;
constexpr int kTreeHeight = 220;
// The dialog's height without the group tree; kind 1 adds the tree's 220.
constexpr int kBaseHeight = 114;

}  // namespace

TfmSelectGroup::TfmSelectGroup(TOrgTree& tree, const TLanguage& lang, IDialog& dlg, QWidget* parent)
    : TEditDialog(lang, dlg, parent), tree_(tree) {
    setObjectName(QStringLiteral("fmSelectGroup"));
    lbUnit_ = new QLabel(this);
    cobUnit_ = new QComboBox(this);
    cobUnit_->setObjectName(QStringLiteral("cobUnit"));
    cobUnit_->setMinimumWidth(240);
    // The box's own text is the search field; the box still drops down.
    cobUnit_->setEditable(true);
    // Typed text must not become a new box item, and no completer interferes with the search.
    cobUnit_->setInsertPolicy(QComboBox::NoInsert);
    cobUnit_->setCompleter(nullptr);
    edSearch_ = cobUnit_->lineEdit();
    edSearch_->setObjectName(QStringLiteral("edSearch"));
    // The filter catches Enter, Backspace and Down in the search field before the dialog sees
    // them.
    edSearch_->installEventFilter(this);
    btnRefresh_ = new QPushButton(this);
    btnRefresh_->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh_->setVisible(false);  // reloading a unit's groups needs the server
    btnRefresh_->setAutoDefault(false);
    lbHits_ = new QListWidget(this);
    lbHits_->setObjectName(QStringLiteral("lbHits"));
    lbHits_->setVisible(false);
    lbHits_->installEventFilter(this);
    tvGroup_ = new QTreeWidget(this);
    tvGroup_->setObjectName(QStringLiteral("tvGroup"));
    tvGroup_->setColumnCount(1);
    tvGroup_->setRootIsDecorated(false);
    // The tree may shrink to half its planned height.
    tvGroup_->setMinimumHeight(kTreeHeight / 2);

    auto* row = new QHBoxLayout;
    row->addWidget(lbUnit_);
    row->addWidget(cobUnit_, 1);
    row->addWidget(btnRefresh_);
    auto* box = new QVBoxLayout(this);
    box->addLayout(row);
    box->addWidget(lbHits_);
    box->addWidget(tvGroup_, 1);
    box->addStretch(0);
    box->addWidget(buttons());
    setMinimumWidth(340);

    // unit_changed also runs on every index change the user makes; fill_units and show_units block
    // this signal while they rebuild the box.
    connect(cobUnit_, &QComboBox::currentIndexChanged, this, [this] { unit_changed(); });
    connect(lbHits_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* it) { choose_search_hit(lbHits_->row(it)); });
    // A double click on a group acts like OK, so the check still applies.
    connect(tvGroup_, &QTreeWidget::itemDoubleClicked, this, [this] { ok_clicked(); });
    load_language();
    set_type(0);
}

void TfmSelectGroup::load_language() {
    TEditDialog::load_language();
    setWindowTitle(t("fmSelectGroup/caption"));
    lbUnit_->setText(t("fmSelectGroup/lbUnit"));
    btnRefresh_->setText(t("fmSelectGroup/btnRefresh"));
    tvGroup_->setHeaderLabels({t("fmSelectGroup/colGroup")});
}

void TfmSelectGroup::set_type(int kind) {
    // Any kind other than 1 is treated as 0, which hides the tree.
    FType = kind == 1 ? 1 : 0;
    tvGroup_->setVisible(FType == 1);
    setFixedHeight(FType == 1 ? kTreeHeight + kBaseHeight : kBaseHeight);
}

void TfmSelectGroup::fill_units() {
    // The blocker stops clear and addItem from calling unit_changed once per item.
    const QSignalBlocker block(cobUnit_);
    cobUnit_->clear();
    // Depth first, four blanks per level.
    std::function<void(const TNode&, int)> add = [&](const TNode& n, int level) {
        // A node that is not a unit is skipped together with its whole subtree; each unit's text
        // is indented four spaces per level, so level 2 gets eight, and its data is the node id.
        if (js_int(n.attrs, "type", -1) != kNodeUnit) return;
        cobUnit_->addItem(QString(level * 4, u' ') + QString::fromStdString(js_str(n.attrs, "name")),
                          QString::fromStdString(n.id()));
        for (const auto& c : n.childs) add(*c, level + 1);
    };
    for (const auto& top : tree_.root().childs) add(*top, 0);
}

void TfmSelectGroup::show_units(const std::string& start_unit, bool show_unit_row) {
    lbUnit_->setVisible(show_unit_row);
    cobUnit_->setVisible(show_unit_row);
    lbHits_->setVisible(false);
    fill_units();
    const int start = cobUnit_->findData(QString::fromStdString(start_unit));
    {
        const QSignalBlocker block(cobUnit_);
        // An unknown start unit falls back to the first item, or to -1 when the box is empty.
        cobUnit_->setCurrentIndex(start >= 0 ? start : (cobUnit_->count() ? 0 : -1));
    }
    // Called directly because the selection above was made with signals blocked.
    unit_changed();
}

void TfmSelectGroup::unit_changed() {
    tvGroup_->clear();
    FRet_id_group.clear();
    // With no unit selected, FUnitID is emptied so that check refuses OK.
    if (cobUnit_->currentIndex() < 0) {
        FUnitID.clear();
        edSearch_->clear();
        return;
    }
    FUnitID = cobUnit_->currentData().toString().toStdString();
    // The search field shows the unit's name without its indent.
    edSearch_->setText(cobUnit_->itemText(cobUnit_->currentIndex()).trimmed());
    const TNode* unit = tree_.get_unit_by_id(FUnitID);
    // A unit id the tree cannot find leaves FUnitID set but the group list empty.
    if (!unit) return;
    for (const auto& c : unit->childs) {
        const int64_t kind = js_int(c->attrs, "type", -1);
        if (kind == kNodeUnit) continue;
        // Groups come before the unit's own devices; the first other node ends them.
        if (kind != kNodeGroup) break;
        auto* it = new QTreeWidgetItem(tvGroup_, {QString::fromStdString(js_str(c->attrs, "name"))});
        it->setData(0, Qt::UserRole, QString::fromStdString(c->id()));
    }
}

// Each hit's trimmed text goes to the list and its box index to Fslvalue at the same row, so
// choose_search_hit can map a row back to a unit; the hit count is returned.
int TfmSelectGroup::search(const QString& key) {
    lbHits_->clear();
    Fslvalue.clear();
    for (int i = 0; i < cobUnit_->count(); ++i) {
        const QString text = cobUnit_->itemText(i).trimmed();
        if (!text.startsWith(key, Qt::CaseSensitive)) continue;
        lbHits_->addItem(text);
        Fslvalue << i;
    }
    place_hits();
    return int(Fslvalue.size());
}

void TfmSelectGroup::place_hits() {
    const int n = lbHits_->count();
    lbHits_->setVisible(n > 0);
    if (n == 0) return;
    // Three hits, for example, give 48 pixels plus twice the frame width.
    lbHits_->setFixedHeight(n < kRowsBeforeScroll ? n * kHitRowHeight + 2 * lbHits_->frameWidth() : kHitListMax);
    if (FType == 1) setFixedHeight(kTreeHeight + kBaseHeight + lbHits_->height());
    else setFixedHeight(kBaseHeight + lbHits_->height());
}

void TfmSelectGroup::choose_search_hit(int row) {
    if (row < 0 || row >= Fslvalue.size()) return;
    lbHits_->setVisible(false);
    // set_type restores the height without the hit list.
    set_type(FType);
    // Setting the index the box already has emits no change, so unit_changed is called by hand to
    // refill the name and groups.
    if (cobUnit_->currentIndex() == Fslvalue[row]) unit_changed();
    else cobUnit_->setCurrentIndex(Fslvalue[row]);
    edSearch_->setFocus();
}

bool TfmSelectGroup::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses are handled here; all other events pass through unchanged.
    if (event->type() != QEvent::KeyPress) return TEditDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (watched == edSearch_) {
        if (enter) {
            search(edSearch_->text());
            return true;  // Enter here searches, it does not close the dialog
        }
        if (key == Qt::Key_Backspace) {
            // Backspace hides the hits but is not consumed, so the character is still deleted.
            lbHits_->setVisible(false);
            set_type(FType);
        } else if (key == Qt::Key_Down && lbHits_->isVisible()) {
            lbHits_->setFocus();
            lbHits_->setCurrentRow(0);
            return true;
        }
    } else if (watched == lbHits_) {
        if (enter) {
            choose_search_hit(lbHits_->currentRow());
            return true;
        }
        // Up on the first row, or with no row selected, returns focus to the search field.
        if (key == Qt::Key_Up && lbHits_->currentRow() <= 0) {
            edSearch_->setFocus();
            return true;
        }
    }
    return TEditDialog::eventFilter(watched, event);
}

TEditCheck TfmSelectGroup::check() {
    // The unit is checked first, so kind 1 asks for a unit before it asks for a group.
    if (FUnitID.empty()) {
        TEditCheck c;
        c.key = "select_unit";
        c.zh = "请选择目标单位";
        c.kind = "info";
        return c;
    }
    if (FType != 1) return {};
    const QTreeWidgetItem* it = tvGroup_->currentItem();
    if (!it) {
        TEditCheck c;
        c.key = "select_group";
        c.zh = "请选择设备分组!";
        c.kind = "info";
        return c;
    }
    // FRet_id_group is set only when a group check passes, which is why unit_changed clears it.
    FRet_id_group = it->data(0, Qt::UserRole).toString().toStdString();
    return {};
}

bool choose_unit_group(TOrgTree& tree, const TLanguage& lang, IDialog& dlg, QWidget* parent,
                       const std::string& start_unit, json& result, bool show_unit_row, int kind) {
    TfmSelectGroup fm(tree, lang, dlg, parent);
    fm.set_type(kind);
    fm.show_units(start_unit, show_unit_row);
    if (fm.exec() != QDialog::Accepted) return false;
    result["id_unit"] = fm.FUnitID;
    QComboBox& box = fm.unit_box();
    // The name is read from the box and trimmed, so the depth indent is dropped.
    result["name_unit"] = box.itemText(box.currentIndex()).trimmed().toStdString();
    if (kind == 1) {
        result["id_group"] = fm.FRet_id_group;
        const QTreeWidgetItem* it = fm.group_tree().currentItem();
        // An empty name is written when the group tree has no current item.
        result["name_group"] = it ? it->text(0).trimmed().toStdString() : std::string();
    }
    return true;
}

}  // namespace sd
