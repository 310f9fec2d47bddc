/*
 * Builds the tree's edit dialogs for screenshots on DialogShot, a ShotWindow whose constructor
 * switches the core object to relay mode and replaces its tree with a head unit, two child units
 * and two groups under the north unit. Each function creates one dialog over the shot's language
 * and recording dialog, fills it through its own methods and named child widgets, and holds it at
 * its own size. The ids U0, U1, U2, G1 and G2 that the functions use must match the ones the
 * constructor adds.
 */
#include "tests/screens/dialog_shots.h"
#include "tests/screens/shot_window.h"

#include "base/dialog.h"
#include "base/node_doc.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/tree/org_tree.h"
#include "ui/dialogs/fm_select_group.h"
#include "ui/dialogs/frm_edit_dev.h"
#include "ui/dialogs/frm_edit_unit.h"
#include "ui/dialogs/frm_edit_user.h"
#include "ui/dialogs/frm_unit_mark.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A core object in relay mode with units head > north (groups gate, yard) and
// head > south, the dialog shown inside this window at its own size.
class DialogShot : public ShotWindow {
public:
    DialogShot(const QString& language, const QString& language_dir) : ShotWindow(language, language_dir) {
        // The mode is set first; the tree is cleared afterwards, so only the nodes added below
        // remain whatever set_mode puts in it.
        dm().set_mode(sd::kTransRelay, 1);
        sd::TOrgTree& t = dm().tree();
        t.clear();
        // add_node returns the new node, which serves as the parent for the next level.
        sd::TNode* head = t.add_node(&t.root(), {{"type", 0}, {"id", "U0"}, {"name", "Harbour Authority"}});
        sd::TNode* north = t.add_node(head, {{"type", 0}, {"id", "U1"}, {"pid", "U0"}, {"name", "North Pier"},
                                             {"man", "Lee"}, {"tel", "5550100"}, {"addr", "1 Quay Road"}});
        t.add_node(head, {{"type", 0}, {"id", "U2"}, {"pid", "U0"}, {"name", "South Pier"}});
        // Groups have type 1 and name their unit through id_unit, here U1.
        t.add_node(north, {{"type", 1}, {"id", "G1"}, {"name", "Gate signs"}, {"id_unit", "U1"}});
        t.add_node(north, {{"type", 1}, {"id", "G2"}, {"name", "Yard signs"}, {"id_unit", "U1"}});
    }
};

}  // namespace

std::unique_ptr<QWidget> dialog_shot_unit(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<DialogShot>(language, language_dir);
    auto* d = new sd::TfrmEdit_unit(shot->dm().language(), shot->dlg(), shot.get());
    // The new unit is added under U1; the name, contact and phone fields are then filled as if
    // typed.
    d->add_unit("U1", QStringLiteral("North Pier"));
    d->findChild<QLineEdit*>(QStringLiteral("edName"))->setText(QStringLiteral("Ferry Terminal"));
    d->findChild<QLineEdit*>(QStringLiteral("edMan"))->setText(QStringLiteral("Chen"));
    d->findChild<QLineEdit*>(QStringLiteral("edTel"))->setText(QStringLiteral("5550123"));
    shot->hold(d);
    return shot;
}

std::unique_ptr<QWidget> dialog_shot_user(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<DialogShot>(language, language_dir);
    auto* d = new sd::TfrmEdit_user(shot->dm().language(), shot->dlg(), shot.get());
    // The login passed here sits at the head unit U0, so U1 is below it.
    d->set_login({1, "admin", "U0"});
    d->add_user("U1", QStringLiteral("North Pier"));
    d->findChild<QLineEdit*>(QStringLiteral("edName"))->setText(QStringLiteral("operator2"));
    d->findChild<QLineEdit*>(QStringLiteral("edPwd"))->setText(QStringLiteral("secret"));
    d->findChild<QLineEdit*>(QStringLiteral("edMan"))->setText(QStringLiteral("Wong"));
    shot->hold(d);
    return shot;
}

std::unique_ptr<QWidget> dialog_shot_dev(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<DialogShot>(language, language_dir);
    sd::TOrgTree& t = shot->dm().tree();
    auto* d = new sd::TfrmEdit_dev(shot->dm().language(), shot->dlg(), shot.get());
    // A fixed day in place of the current one keeps anything the dialog derives from today the
    // same from run to run.
    d->today = QDate(2026, 12, 15);
    // Relies on group G1 and unit U1 from the constructor; get_group_dev_by_id's result is
    // dereferenced.
    d->batch_add_dev(*t.get_group_dev_by_id("G1"), t.get_unit_by_id("U1"));
    d->findChild<QSpinBox*>(QStringLiteral("seTo"))->setValue(20);
    // Index 2 requires the version combo to have at least three entries.
    d->findChild<QComboBox*>(QStringLiteral("cbVer"))->setCurrentIndex(2);
    shot->hold(d);
    return shot;
}

std::unique_ptr<QWidget> dialog_shot_chooser(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<DialogShot>(language, language_dir);
    // The type is set before show_units, then the second top-level item of the group tree is made
    // current.
    auto* d = new sd::TfmSelectGroup(shot->dm().tree(), shot->dm().language(), shot->dlg(), shot.get());
    d->set_type(1);
    d->show_units("U1", true);
    d->group_tree().setCurrentItem(d->group_tree().topLevelItem(1));
    shot->hold(d);
    return shot;
}

std::unique_ptr<QWidget> dialog_shot_unit_mark(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<DialogShot>(language, language_dir);
    // The search fills found with the same three units whatever the query: U1 and U2 under U0, and
    // U3 under U1.
    auto search = [](const QString&, sd::TOrgTree& found) {
        found.build_data_unit(sd::json::array({{{"id", "U1"}, {"pid", "U0"}, {"unitname", "North Pier"}},
                                               {{"id", "U3"}, {"pid", "U1"}, {"unitname", "North Pier Gate"}},
                                               {{"id", "U2"}, {"pid", "U0"}, {"unitname", "North Basin"}}}));
        return QString();
    };
    auto* d = new sd::TfrmUnit_mark(shot->dm().language(), shot->dlg(), search, shot.get());
    // The dialog starts from an empty root unit U0.
    d->init_data({{"childs", sd::json::array()}, {"id", "U0"}, {"type", 0}});
    d->search_field().setText(QStringLiteral("North"));
    // Searches with the same text that was put in the field, so field and result agree.
    d->search_units(QStringLiteral("North"));
    // The key is u_ followed by the unit id: U3, North Pier Gate, found below U1 by the search.
    d->mark_unit("u_U3", true);
    shot->hold(d);
    return shot;
}
