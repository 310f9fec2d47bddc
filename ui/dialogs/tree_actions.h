#pragma once
// The device tree's context menu: per row kind the unit, group and device
// edits, each through its dialog, a confirmation before anything is deleted
// or moved, and the core object's tree operations. The tree views reload
// through the core's tree_changed once an edit went through; a refused or
// cancelled edit leaves the tree as it was.

#include "ui/dialogs/tree_menu.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QMenu;
class QPoint;
class QModelIndex;
class QTreeView;
class QWidget;

namespace sd {

class TDM;
class TNode;
class TfrmEdit_dev;
class TfrmEdit_unit;

// Asks for a text: title, label, the text in and out; false when cancelled.
using TInputBox = std::function<bool(const QString& title, const QString& label, QString& text)>;

class TTreeActions : public QObject {
    Q_OBJECT
public:
    TTreeActions(TDM& dm, QWidget* window, std::function<TNode*(const QModelIndex&)> node_of);
    ~TTreeActions() override;

    // The menu of a row (empty for none); its actions run the edits.
    void fill_menu(QMenu& menu, TNode* node);
    // Runs one action on a row; true when the tree changed.
    bool run(TTreeAct act, TNode* node);
    void set_input_box(TInputBox box) { input_box_ = std::move(box); }
    // The device list's import of device numbers (it checks rows, which the
    // actions do not hold).
    void set_import_numbers(std::function<bool()> import) { import_numbers_ = std::move(import); }
    // The dialogs, created on first use and kept.
    TfrmEdit_unit& unit_dialog();
    TfrmEdit_dev& dev_dialog();

    // The menu of the row at pos of the view, shown there.
    void context_menu(QTreeView* view, const QPoint& pos);

private:
    QString t(const char* path) const;
    QString msg(const char* key) const;
    bool confirm(const QString& text);
    void changed();
    bool not_available();
    bool edit_unit(TNode* unit);
    bool add_unit(TNode* unit);
    bool del_unit(TNode* unit);
    bool move_unit(TNode* unit);
    bool add_group(TNode* unit);
    bool edit_group(TNode* group);
    bool del_group(TNode* group);
    bool move_group(TNode* group);
    bool batch_add_dev(TNode* group);
    bool edit_dev(TNode* dev);
    bool move_dev(TNode* dev);
    bool move_dev_batch();
    bool del_dev(TNode* dev);
    bool rename(TNode* node);

    TDM& dm_;
    QPointer<QWidget> window_;
    std::function<TNode*(const QModelIndex&)> node_of_;
    TInputBox input_box_;
    std::function<bool()> import_numbers_;
    QPointer<TfrmEdit_unit> unit_dlg_;
    QPointer<TfrmEdit_dev> dev_dlg_;
};

// Gives the tree view its context menu; the actions live as long as the view.
TTreeActions* install_tree_actions(QTreeView& view, TDM& dm, std::function<TNode*(const QModelIndex&)> node_of);

}  // namespace sd
