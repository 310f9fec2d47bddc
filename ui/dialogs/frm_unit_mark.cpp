/*
 * Lays out the unit marking dialog: a search field and result tree on the left, the marked-unit
 * tree on the right, and arrow buttons between them. A TUnitMark stands behind both trees. Every
 * change goes to marks_ first; show_tv then redraws the affected widget, so the widgets only
 * mirror marks_. Each row carries its node's tree key in Qt::UserRole, which key_of reads back for
 * the arrow actions. The search itself is done by the callback given to the constructor, which
 * fills marks_.search().
 */
#include "ui/dialogs/frm_unit_mark.h"

#include "base/dialog.h"
#include "base/node_doc.h"
#include "core/language/language.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace sd {

TfrmUnit_mark::TfrmUnit_mark(const TLanguage& lang, IDialog& dlg, TUnitSearch search, QWidget* parent)
    : TEditDialog(lang, dlg, parent), marks_(&lang, &dlg), search_(std::move(search)) {
    setObjectName(QStringLiteral("frmUnit_mark"));
    edSearch_ = new QLineEdit(this);
    edSearch_->setObjectName(QStringLiteral("edSearch"));
    btnSearch_ = new QPushButton(this);
    btnSearch_->setObjectName(QStringLiteral("btnSearch"));
    // Auto-default is off on the search and arrow buttons so they never become the dialog's
    // default button, which Enter would press.
    btnSearch_->setAutoDefault(false);
    lbSearch_ = new QLabel(this);
    lbMark_ = new QLabel(this);
    auto tree = [this](const char* name) {
        auto* tv = new QTreeWidget(this);
        tv->setObjectName(QLatin1String(name));
        tv->setHeaderHidden(true);
        tv->setMinimumSize(220, 300);
        return tv;
    };
    tvSearch_ = tree("tvSearch");
    tvMark_ = tree("tvMark");
    btnAdd_ = new QPushButton(QStringLiteral(">"), this);
    btnAdd_->setObjectName(QStringLiteral("btnAdd"));
    btnAdd_->setAutoDefault(false);
    btnRemove_ = new QPushButton(QStringLiteral("<"), this);
    btnRemove_->setObjectName(QStringLiteral("btnRemove"));
    btnRemove_->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(edSearch_, 0, 0);
    grid->addWidget(btnSearch_, 0, 1);
    grid->addWidget(lbSearch_, 1, 0);
    grid->addWidget(lbMark_, 1, 2);
    grid->addWidget(tvSearch_, 2, 0);
    auto* arrows = new QVBoxLayout;
    arrows->addStretch(1);
    arrows->addWidget(btnAdd_);
    arrows->addWidget(btnRemove_);
    arrows->addStretch(1);
    grid->addLayout(arrows, 2, 1);
    grid->addWidget(tvMark_, 2, 2);
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addWidget(buttons());

    // Each arrow acts on the current row of its own tree and does nothing when no row is current.
    // Double-clicking a row does the same as its arrow.
    auto mark_current = [this] {
        if (const QTreeWidgetItem* it = tvSearch_->currentItem()) mark_unit(key_of(it), true);
    };
    auto unmark_current = [this] {
        if (const QTreeWidgetItem* it = tvMark_->currentItem()) unmark_unit(key_of(it));
    };
    connect(btnSearch_, &QPushButton::clicked, this, [this] { search_units(edSearch_->text()); });
    connect(edSearch_, &QLineEdit::returnPressed, this, [this] { search_units(edSearch_->text()); });
    connect(btnAdd_, &QPushButton::clicked, this, mark_current);
    connect(tvSearch_, &QTreeWidget::itemDoubleClicked, this, mark_current);
    connect(btnRemove_, &QPushButton::clicked, this, unmark_current);
    connect(tvMark_, &QTreeWidget::itemDoubleClicked, this, unmark_current);
    load_language();
}

void TfrmUnit_mark::load_language() {
    TEditDialog::load_language();
    setWindowTitle(t("frmUnit_mark/caption"));
    btnSearch_->setText(t("frmUnit_mark/btnSearch"));
    lbSearch_->setText(t("frmUnit_mark/lbSearch"));
    lbMark_->setText(t("frmUnit_mark/lbMark"));
}

std::string TfrmUnit_mark::key_of(const QTreeWidgetItem* it) const {
    // Rows store the tree key as a QString; a null item gives an empty key.
    return it ? it->data(0, Qt::UserRole).toString().toStdString() : std::string();
}

void TfrmUnit_mark::show_tv(QTreeWidget* tv, const TNode* top) {
    tv->clear();
    if (!top) return;
    // Only units become rows.
    std::function<void(const TNode&, QTreeWidgetItem*)> add = [&](const TNode& n, QTreeWidgetItem* parent) {
        for (const auto& c : n.childs) {
            // A non-unit child is skipped together with everything below it, because the recursion
            // happens only for units.
            if (js_int(c->attrs, "type", -1) != kNodeUnit) continue;
            auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tv);
            it->setText(0, QString::fromStdString(js_str(c->attrs, "name")));
            it->setData(0, Qt::UserRole, QString::fromStdString(tree_key(*c)));
            add(*c, it);
        }
    };
    // The top node itself gets no row; its unit children become top-level rows.
    add(*top, nullptr);
    tv->expandAll();
}

void TfrmUnit_mark::init_data(const json& mark) {
    marks_.load_mark(mark);
    // Both trees are redrawn from the freshly loaded marks, and load_language then refreshes the
    // texts.
    show_tv(tvMark_, marks_.mark_top());
    show_tv(tvSearch_, marks_.search_top());
    load_language();
}

bool TfrmUnit_mark::search_units(const QString& key) {
    const QString k = key.trimmed();
    // An empty or blank key is refused with a hint, and the previous results stay as they were.
    if (k.isEmpty()) {
        dlg_.show_info(msg("input_search_unit"));
        return false;
    }
    // The search tree is reset before the callback fills it. Without a callback, err stays empty
    // and the reset tree is shown.
    marks_.reset_search();
    const QString err = search_ ? search_(k, marks_.search()) : QString();
    if (!err.isEmpty()) {
        // The error text is followed by the reset_query message, and the search widget is not
        // redrawn.
        dlg_.show_warning(err + QStringLiteral(" ") + msg("reset_query"));
        return false;
    }
    show_tv(tvSearch_, marks_.search_top());
    return true;
}

bool TfrmUnit_mark::mark_unit(const std::string& key, bool notify) {
    // The mark tree is redrawn only when marks_ reports a change, so a refused mark leaves the
    // view untouched.
    if (!marks_.mark_unit(key, notify)) return false;
    show_tv(tvMark_, marks_.mark_top());
    return true;
}

bool TfrmUnit_mark::unmark_unit(const std::string& key) {
    if (!marks_.unmark(key)) return false;
    show_tv(tvMark_, marks_.mark_top());
    return true;
}

}  // namespace sd
