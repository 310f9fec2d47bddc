#include "tests/screens/core_shots.h"

#include "base/dialog.h"
#include "base/json.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "ui/frm_login.h"
#include "ui/frm_main.h"
#include "ui/task_list_view.h"
#include "ui/vst_json.h"

#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

class CoreShot : public QWidget {
public:
    CoreShot(const QString& language, const QString& language_dir) {
        sd::TDMOptions o;
        o.data_dir = dir_.path();
        o.dialog = &dlg_;
        dm_ = std::make_unique<sd::TDM>(o);
        sd::ensure_language_files(dm_->FPath_language, {language_dir});
        dm_->language().load_language(language == QLatin1String("en") ? sd::kLanguageEnglish : sd::kLanguageChinese);
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
    }
    ~CoreShot() override {
        // The windows go before the core object they use.
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    }
    sd::TDM& dm() { return *dm_; }
    void hold(QWidget* w, QSize size) {
        w->setWindowFlags(Qt::Widget);
        layout_->addWidget(w);
        resize(size);
    }

private:
    QTemporaryDir dir_;
    sd::TRecordingDialog dlg_;
    std::unique_ptr<sd::TDM> dm_;
    QVBoxLayout* layout_;
};

}  // namespace

std::unique_ptr<QWidget> core_shot_login(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<CoreShot>(language, language_dir);
    shot->hold(new sd::TfrmLogin(shot->dm(), shot.get()), QSize(360, 110));
    return shot;
}

std::unique_ptr<QWidget> core_shot_main(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<CoreShot>(language, language_dir);
    sd::TDM& dm = shot->dm();
    dm.tree().build_tree_all_device();
    const char* const names[] = {"gate-east", "gate-west", "hall", "yard"};
    for (int i = 0; i < 4; ++i) {
        const std::string id = std::to_string(9000000001LL + i);
        dm.tree().update_dev_info(
            {{"id_dev", id}, {"param", "{\"ip_dev\":\"192.168.1." + std::to_string(20 + i) + "\"}"}, {"version", "5.1"}});
        sd::TNode* dev = dm.tree().get_dev_by_id(id);
        if (!dev) continue;
        dev->attrs["name"] = names[i];
        dev->attrs["w"] = 128;
        dev->attrs["h"] = 32;
        if (i == 3) dev->attrs["bOnline"] = 0;
    }
    auto* w = new sd::TfrmMain(dm, shot.get());
    sd::TVST_json& model = w->tree_model();
    const QModelIndex unit = model.index(0, 0);
    model.set_checked(model.index(0, 0, unit), true);
    model.set_checked(model.index(1, 0, unit), true);
    sd::TTasks& tasks = dm.tasks();
    const sd::json timing = {{"cmd", {{"timing", "2026-12-15 09:30:00:000"}}}};
    tasks.build_task_send("timing", timing.dump(), 0, "", tasks.next_task_id());
    tasks.update_task("1_9000000001", sd::kTaskOk, "");
    tasks.update_task("1_9000000002", sd::kTaskOk, "");
    tasks.build_task_pgm({{"childs", sd::json::array({{{"type", 1}, {"id", "p1"}, {"name", "welcome"}}})}});
    tasks.update_task("2_9000000001", sd::kTaskOk, "");
    tasks.update_task("2_9000000002", sd::kTaskTimeout, "");
    w->task_list().refresh();
    shot->hold(w, QSize(900, 600));
    return shot;
}
