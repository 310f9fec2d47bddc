/*
 * Supplies the device tree's context menu and carries out each tree action. fill_menu lists the
 * actions that tree_actions_for allows for the node's kind, its place and the transfer type. run
 * checks the node and the action again before calling the matching method. Each method opens a
 * dialog, input box or chooser, then applies the result through the tree's local edits, and run
 * calls changed on success so the views reload. Because the tree can change while a modal window
 * is open, methods keep the node's tree key before showing anything and look the node up again
 * with still afterwards.
 */
#include "ui/dialogs/tree_actions.h"

#include "base/dialog.h"
#include "base/node_doc.h"
#include "base/settings.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/tree/org_tree.h"
#include "core/tree/tree_edit.h"
#include "ui/dialogs/fm_select_group.h"
#include "ui/dialogs/frm_edit_dev.h"
#include "ui/dialogs/frm_edit_unit.h"

#include <QInputDialog>
#include <QMenu>
#include <QTreeView>

namespace sd {

namespace {

// Passed as the count to get_names_dev_selected in move_dev_batch; count is then the first value
// put into the batch move question.
constexpr int kNamesShown = 10;

// A null node has kind -1, the same as a node without a "type" attribute.
int64_t kind_of(const TNode* n) { return n ? js_int(n->attrs, "type", -1) : -1; }
QString name_of(const TNode* n) { return n ? QString::fromStdString(js_str(n->attrs, "name")) : QString(); }

// The unit a group or device belongs to: its "id_unit", else the nearest unit above it.
TNode* unit_of(TOrgTree& tree, const TNode* n) {
    // The "id_unit" lookup wins. Only when it finds nothing are the parents walked; the first unit
    // met is returned, or null if no unit lies above.
    if (TNode* u = tree.get_unit_by_id(js_str(n->attrs, "id_unit"))) return u;
    for (TNode* p = n->parent; p; p = p->parent)
        if (kind_of(p) == kNodeUnit) return p;
    return nullptr;
}

// The node a key maps to now: while a dialog was open the tree may have
// been reloaded and the node the dialog was opened on freed.
TNode* still(TOrgTree& tree, const std::string& key) { return key.empty() ? nullptr : tree.find(key); }

bool default_input_box(QWidget* parent, const QString& title, const QString& label, QString& text) {
    bool ok = false;
    const QString got = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    // The text is replaced only on OK, so a cancel leaves the caller's starting value intact.
    if (ok) text = got;
    return ok;
}

}  // namespace

TTreeActions::TTreeActions(TDM& dm, QWidget* window, std::function<TNode*(const QModelIndex&)> node_of)
    : dm_(dm), window_(window), node_of_(std::move(node_of)) {
    // This is the default for input_box_, which add_group, edit_group and rename call; it returns
    // false on cancel.
    input_box_ = [this](const QString& title, const QString& label, QString& text) {
        return default_input_box(window_, title, label, text);
    };
}

TTreeActions::~TTreeActions() {
    // Dialogs without a window to own them are ours.
    for (QWidget* w : std::initializer_list<QWidget*>{unit_dlg_, dev_dlg_})
        if (w && !w->parent()) delete w;
}

QString TTreeActions::t(const char* path) const { return dm_.language().text(QString::fromLatin1(path)); }
QString TTreeActions::msg(const char* key) const {
    return dm_.language().text(QStringLiteral("message/") + QLatin1String(key));
}

TfrmEdit_unit& TTreeActions::unit_dialog() {
    // Created once with window_ as parent, so normally the window deletes it; the destructor
    // deletes it only if it has no parent.
    if (!unit_dlg_) unit_dlg_ = new TfrmEdit_unit(dm_.language(), dm_.dialog(), window_);
    unit_dlg_->load_language();
    return *unit_dlg_;
}

TfrmEdit_dev& TTreeActions::dev_dialog() {
    if (!dev_dlg_) dev_dlg_ = new TfrmEdit_dev(dm_.language(), dm_.dialog(), window_);
    // IDUpper is read again each time the dialog is fetched, with true as the default, so a
    // changed setting applies at the next opening.
    dev_dlg_->FbID_upper = dm_.config().settings().read_bool(QStringLiteral("Setting"), QStringLiteral("IDUpper"), true);
    dev_dlg_->load_language();
    return *dev_dlg_;
}

void TTreeActions::fill_menu(QMenu& menu, TNode* node) {
    // A null node or a node without a parent gets no menu.
    if (!node || !node->parent) return;
    // top tells tree_actions_for whether the node sits directly under the root.
    const bool top = node->parent == &dm_.tree().root();
    for (const TTreeActItem& item : tree_actions_for(dm_.FType_trans, int(kind_of(node)), top)) {
        QAction* a = menu.addAction(t(tree_act_text(item.act)));
        // The object name is the part of the text key after the first slash; for example,
        // "tree_menu/add_group" gives "add_group".
        a->setObjectName(QString::fromLatin1(tree_act_text(item.act)).section(u'/', 1));
        const TTreeAct act = item.act;
        // The node is looked up again when chosen: the tree may have changed meanwhile.
        const std::string key = tree_key(*node);
        connect(a, &QAction::triggered, this, [this, act, key] {
            // If the node has left the tree by the time the action is chosen, the action does
            // nothing.
            if (TNode* n = dm_.tree().find(key)) run(act, n);
        });
    }
}

void TTreeActions::context_menu(QTreeView* view, const QPoint& pos) {
    const QModelIndex index = view->indexAt(pos);
    // A click on empty space, or a missing node_of_ mapping, opens no menu.
    TNode* node = index.isValid() && node_of_ ? node_of_(index) : nullptr;
    if (!node) return;
    QMenu menu(view);
    fill_menu(menu, node);
    // A menu with no actions is not shown at all.
    if (!menu.isEmpty()) menu.exec(view->viewport()->mapToGlobal(pos));
}

bool TTreeActions::confirm(const QString& text) { return dm_.dialog().ask(text); }

void TTreeActions::changed() {
    TOrgTree& tree = dm_.tree();
    // A save error is reported only in relay mode.
    if (tree.mode() == TTreeMode::relay && !tree.last_save_error().isEmpty())
        dm_.dialog().show_warning(msg("failed_save_tree") + tree.last_save_error());
    // The views hold the nodes by address: they reload in this same call.
    emit dm_.tree_changed();
}

bool TTreeActions::not_available() {
    dm_.dialog().show_info(msg("not_available_mode"));
    return false;
}

bool TTreeActions::run(TTreeAct act, TNode* node) {
    // The node must be the very one the tree now holds under its key, so a pointer kept across a
    // reload is refused.
    if (!node || dm_.tree().find(tree_key(*node)) != node) return false;
    const std::vector<TTreeActItem> items =
        tree_actions_for(dm_.FType_trans, int(kind_of(node)), node->parent == &dm_.tree().root());
    // The action is checked against the same list the menu is built from. An action that is
    // missing from that list or not available only shows the not-available note.
    const auto it = std::find_if(items.begin(), items.end(), [&](const TTreeActItem& i) { return i.act == act; });
    if (it == items.end() || !it->available) return not_available();
    bool done = false;
    switch (act) {
    case TTreeAct::edit_unit: done = edit_unit(node); break;
    case TTreeAct::add_unit: done = add_unit(node); break;
    case TTreeAct::del_unit: done = del_unit(node); break;
    case TTreeAct::move_unit: done = move_unit(node); break;
    case TTreeAct::add_group: done = add_group(node); break;
    case TTreeAct::edit_group: done = edit_group(node); break;
    case TTreeAct::del_group: done = del_group(node); break;
    case TTreeAct::move_group: done = move_group(node); break;
    case TTreeAct::batch_add_dev: done = batch_add_dev(node); break;
    case TTreeAct::edit_dev: done = edit_dev(node); break;
    case TTreeAct::move_dev: done = move_dev(node); break;
    case TTreeAct::move_dev_batch: done = move_dev_batch(); break;
    case TTreeAct::del_dev: done = del_dev(node); break;
    case TTreeAct::rename: done = rename(node); break;
    // Only checks change: the tree itself stays as it is.
    case TTreeAct::import_dev: return import_numbers_ ? import_numbers_() : not_available();
    default: return not_available();
    }
    // changed runs once per successful action; cancelled or refused actions leave the views alone.
    if (done) changed();
    return done;
}

// --- units -----------------------------------------------------------------------

bool TTreeActions::edit_unit(TNode* unit) {
    TfrmEdit_unit& dlg = unit_dialog();
    const std::string key = tree_key(*unit);
    dlg.show_unit(*unit);
    if (dlg.exec() != QDialog::Accepted) return false;
    // After the dialog the unit is looked up again by key, so edit_unit_local gets null if it has
    // gone.
    return edit_unit_local(dm_.tree(), still(dm_.tree(), key), dlg.get_data_unit());
}

bool TTreeActions::add_unit(TNode* unit) {
    TfrmEdit_unit& dlg = unit_dialog();
    const std::string id = unit->id();
    dlg.add_unit(id, name_of(unit));
    if (dlg.exec() != QDialog::Accepted) return false;
    // Only the parent's id is held across the dialog, and add_unit_local finds the parent by it.
    return dm_.tree().add_unit_local(id, dlg.get_data_unit()) != nullptr;
}

bool TTreeActions::del_unit(TNode* unit) {
    // The check runs before the question, so a unit that may not be deleted never reaches it.
    const TEditCheck c = check_del_unit(*unit);
    if (!c.ok()) {
        dm_.dialog().show_warning(check_text(dm_.language(), c));
        return false;
    }
    const std::string key = tree_key(*unit);
    if (!confirm(msg("qry_del_unit") + name_of(unit))) return false;
    return del_unit_local(dm_.tree(), still(dm_.tree(), key));
}

bool TTreeActions::move_unit(TNode* unit) {
    TOrgTree& tree = dm_.tree();
    json chosen = json::object();
    const std::string key = tree_key(*unit);
    const std::string start = unit->parent ? unit->parent->id() : std::string();
    if (!choose_unit_group(tree, dm_.language(), dm_.dialog(), window_, start, chosen, true, 0)) return false;
    // The unit is fetched again after the chooser, and the target is found from the chosen
    // "id_unit".
    if (!(unit = still(tree, key))) return false;
    TNode* target = tree.get_unit_by_id(js_str(chosen, "id_unit"));
    const TEditCheck c = check_move_unit(*unit, target);
    if (!c.ok()) {
        dm_.dialog().show_info(check_text(dm_.language(), c));
        return false;
    }
    if (!confirm(format_text(msg("qry_move_unit"), {name_of(unit), name_of(target)}))) return false;
    // Both nodes are looked up once more after the confirmation box, since the tree can change
    // while it is open.
    return move_unit_local(tree, still(tree, key), tree.get_unit_by_id(js_str(chosen, "id_unit")));
}

// --- groups ----------------------------------------------------------------------

bool TTreeActions::add_group(TNode* unit) {
    QString name;
    const std::string id = unit->id();
    // Cancel ends the action; an OK with only spaces is refused after trimming.
    if (!input_box_(t("tree_menu/add_group"), msg("input_name_group"), name)) return false;
    name = name.trimmed();
    if (name.isEmpty()) {
        dm_.dialog().show_warning(msg("empty_input"));
        return false;
    }
    if (!dm_.tree().add_group_local(id, name.toStdString())) return false;
    dm_.dialog().show_info(msg("succ_add_group"));
    return true;
}

bool TTreeActions::edit_group(TNode* group) {
    QString name = name_of(group);
    const std::string key = tree_key(*group);
    if (!input_box_(t("tree_menu/edit_group"), msg("input_name_group"), name)) return false;
    name = name.trimmed();
    // Nothing is done when the group has gone or the name is blank or unchanged, so run does not
    // reload the views.
    if (!(group = still(dm_.tree(), key)) || name.isEmpty() || name == name_of(group)) return false;
    return rename_node_local(dm_.tree(), group, name.toStdString());
}

bool TTreeActions::del_group(TNode* group) {
    const TEditCheck c = check_del_group(*group);
    if (!c.ok()) {
        dm_.dialog().show_warning(check_text(dm_.language(), c));
        return false;
    }
    const std::string key = tree_key(*group);
    if (!confirm(msg("qry_del_group") + name_of(group))) return false;
    return del_group_local(dm_.tree(), still(dm_.tree(), key));
}

bool TTreeActions::move_group(TNode* group) {
    TOrgTree& tree = dm_.tree();
    json chosen = json::object();
    // The chooser opens at the group's unit, or with an empty start when no unit is found.
    const TNode* unit = unit_of(tree, group);
    const std::string key = tree_key(*group);
    if (!choose_unit_group(tree, dm_.language(), dm_.dialog(), window_, unit ? unit->id() : std::string(), chosen,
                           true, 0))
        return false;
    if (!(group = still(tree, key))) return false;
    TNode* target = tree.get_unit_by_id(js_str(chosen, "id_unit"));
    const TEditCheck c = check_move_group(*group, target);
    if (!c.ok()) {
        dm_.dialog().show_info(check_text(dm_.language(), c));
        return false;
    }
    if (!confirm(format_text(msg("qry_move_group"), {name_of(group), name_of(target)}))) return false;
    return move_group_local(tree, still(tree, key), tree.get_unit_by_id(js_str(chosen, "id_unit")));
}

bool TTreeActions::batch_add_dev(TNode* group) {
    TOrgTree& tree = dm_.tree();
    TfrmEdit_dev& dlg = dev_dialog();
    // Both ids are copied before the dialog, so the request does not depend on the group node
    // afterwards.
    const std::string id_group = group->id(), id_unit = js_str(group->attrs, "id_unit");
    dlg.batch_add_dev(*group, unit_of(tree, group));
    if (dlg.exec() != QDialog::Accepted) return false;
    json data = dlg.get_data_dev();
    json jsData = json::object();
    jsData["id_group"] = id_group;
    jsData["id_unit"] = id_unit;
    // The dialog's fields are renamed for the tree: "tz" goes out as both "tz" and "timezone",
    // "gps" as "bGps", and "model_ex" is read with js_int.
    jsData["prefix"] = data["prefix"];
    jsData["nfrom"] = data["nfrom"];
    jsData["nto"] = data["nto"];
    jsData["tz"] = data["tz"];
    jsData["timezone"] = data["tz"];
    jsData["model"] = data["model"];
    jsData["model_ex"] = js_int(data, "model_ex");
    jsData["bGps"] = data["gps"];
    return tree.batch_add_dev(jsData);
}

// --- devices ---------------------------------------------------------------------

bool TTreeActions::edit_dev(TNode* dev) {
    TfrmEdit_dev& dlg = dev_dialog();
    const std::string key = tree_key(*dev);
    dlg.update_dev_info(*dev);
    if (dlg.exec() != QDialog::Accepted) return false;
    return edit_dev_local(dm_.tree(), still(dm_.tree(), key), dlg.get_data_dev());
}

bool TTreeActions::move_dev(TNode* dev) {
    TOrgTree& tree = dm_.tree();
    json chosen = json::object();
    const TNode* unit = unit_of(tree, dev);
    const std::string key = tree_key(*dev);
    if (!choose_unit_group(tree, dm_.language(), dm_.dialog(), window_, unit ? unit->id() : std::string(), chosen,
                           true, 1))
        return false;
    if (!(dev = still(tree, key))) return false;
    // The destination is a group, found by the chosen "id_group".
    TNode* dest = tree.get_group_dev_by_id(js_str(chosen, "id_group"));
    const TEditCheck c = check_move_dev(dest, {dev});
    if (!c.ok()) {
        dm_.dialog().show_info(check_text(dm_.language(), c));
        return false;
    }
    const QString text = format_text(msg("qry_move_dev_one"), {name_of(dev), js_str(chosen, "name_unit"),
                                                               js_str(chosen, "name_group")});
    if (!confirm(text)) return false;
    // The device and the group are fetched again after the question; if either has gone, nothing
    // moves.
    dev = still(tree, key);
    dest = tree.get_group_dev_by_id(js_str(chosen, "id_group"));
    return dev && dest && tree.move_dev(dest, dev);
}

bool TTreeActions::move_dev_batch() {
    TOrgTree& tree = dm_.tree();
    // ids_dev_checked is a comma-separated id list; an empty list stops with a warning before any
    // chooser opens.
    if (tree.ids_dev_checked().empty()) {
        dm_.dialog().show_warning(msg("select_dev_first"));
        return false;
    }
    // The move goes on only when check_dev_one_unit returns true.
    if (!tree.check_dev_one_unit()) return false;
    std::vector<const TNode*> devs;
    // Empty items are skipped, so "a,,b," gives two ids, and ids with no device are dropped.
    for (const QString& no : QString::fromStdString(tree.ids_dev_checked()).split(u',', Qt::SkipEmptyParts))
        if (const TNode* d = tree.get_dev_by_id(no.toStdString())) devs.push_back(d);
    // The chooser starts at the unit of the first device found.
    const TNode* unit = devs.empty() ? nullptr : unit_of(tree, devs.front());
    json chosen = json::object();
    if (!choose_unit_group(tree, dm_.language(), dm_.dialog(), window_, unit ? unit->id() : std::string(), chosen,
                           true, 1))
        return false;
    // The devices again: the tree may have changed while the chooser was open.
    devs.clear();
    for (const QString& no : QString::fromStdString(tree.ids_dev_checked()).split(u',', Qt::SkipEmptyParts))
        if (const TNode* d = tree.get_dev_by_id(no.toStdString())) devs.push_back(d);
    TNode* dest = tree.get_group_dev_by_id(js_str(chosen, "id_group"));
    const TEditCheck c = check_move_dev(dest, devs);
    if (!c.ok()) {
        dm_.dialog().show_info(check_text(dm_.language(), c));
        return false;
    }
    int count = kNamesShown;
    const QString names = tree.get_names_dev_selected(false, QStringLiteral(","), count);
    const QString text = format_text(msg("qry_move_dev"), {count, names, js_str(chosen, "name_unit"),
                                                           js_str(chosen, "name_group")});
    if (!confirm(text)) return false;
    dest = tree.get_group_dev_by_id(js_str(chosen, "id_group"));
    // The group is found again after the question, and the action counts as done only if at least
    // one device moved.
    return dest && tree.move_dev_batch(dest) > 0;
}

bool TTreeActions::del_dev(TNode* dev) {
    const std::string key = tree_key(*dev);
    if (!confirm(msg("qry_del_dev") + name_of(dev))) return false;
    // del_dev receives the node looked up again by key, which is null if it went while the
    // question was open.
    return dm_.tree().del_dev(still(dm_.tree(), key));
}

// --- LAN and serial: names only ------------------------------------------------------

bool TTreeActions::rename(TNode* node) {
    // The prompt follows the node kind: unit, group, and any other kind is asked for as a device.
    const char* ask = kind_of(node) == kNodeUnit ? "input_name_unit"
                      : kind_of(node) == kNodeGroup ? "input_name_group"
                                                    : "input_name_dev";
    QString name = name_of(node);
    const std::string key = tree_key(*node);
    if (!input_box_(t("tree_menu/rename"), msg(ask), name)) return false;
    name = name.trimmed();
    if (!(node = still(dm_.tree(), key)) || name.isEmpty() || name == name_of(node)) return false;
    if (!rename_node_local(dm_.tree(), node, name.toStdString())) return false;
    // After a successful rename the device data is saved at once, before run reloads the views.
    dm_.save_data_dev_local();
    return true;
}

TTreeActions* install_tree_actions(QTreeView& view, TDM& dm, std::function<TNode*(const QModelIndex&)> node_of) {
    auto* actions = new TTreeActions(dm, &view, std::move(node_of));
    // Parented to the view so it is deleted with it; the lambda's context object is actions, so
    // the connection ends when actions goes.
    actions->setParent(&view);
    // With the custom policy the view emits customContextMenuRequested with a viewport position,
    // which context_menu maps to global coordinates.
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&view, &QTreeView::customContextMenuRequested, actions,
                     [actions, v = &view](const QPoint& pos) { actions->context_menu(v, pos); });
    return actions;
}

}  // namespace sd
