#pragma once
// The server half of the program store. In server mode the groups and
// programs live on the web server: the summary tree is rebuilt from its
// lists, every change is a web request, and a program is converted to the
// server's form on its way up and back to the program document on its way
// down (pictures the server keeps apart come back from the key-value store
// or as downloads). A change the server does not confirm leaves the tree as
// it was and tells the operator why.

#include "core/store/program_store.h"
#include "server/web/program_web.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace sd {

class TInterface_web;

// Shows a busy notice with the text until the handle it gives back is released.
using TBusyNotice = std::function<std::shared_ptr<void>(const QString& text)>;

class TProgramStoreWeb : public TProgramStore {
public:
    TProgramStoreWeb(QString data_dir, const TLanguage* lang, IDialog* dlg, TLED_editor_run* editor,
                     TInterface_web* web = nullptr);

    void set_web(TInterface_web* web) { FWeb = web; }
    // Conversion settings of the login (editor's text_simple, upload_res_text_pic, diy_*).
    void set_convert_options(const TWebConvertOptions& opt) { FOpt = opt; }
    void set_busy_notice(TBusyNotice busy) { FBusy = std::move(busy); }

    // Moves programs into another group on the server, then in the tree;
    // false (tree unchanged) when the server did not take it.
    bool move_pgm(const std::vector<std::string>& ids_pgm, TNode& group);

    // A server program shown read-only (bSended: id is a sent program's key).
    void show_pgm(const std::string& id, bool bSended);
    // The programs the server lists for a device: {"childs":[{"name","id",
    // "no_pgm","ts","ts_deal","state","show_state","user"}]}.
    json get_list_pgm_dev(const std::string& id_dev);

    // Server list records -> tree. Replaces the groups; appends the programs
    // whose group is known and whose id is not mapped yet.
    void load_group_pgm(const json& groups);
    void build_list_pgm_web(const json& pgms);
    json build_node_pgm_summary_web(const json& record) const;

    // The listing of get_list_pgm in server mode; false (tree unchanged)
    // when the server's lists did not both arrive.
    bool get_list_pgm_web() override;

protected:
    std::string addorset_group_pgm_web(TNode* group, const std::string& name) override;
    std::string add_pgm_web(TNode& group, const json& data) override;
    bool edit_pgm_web(TNode& node, const json& data) override;
    std::string copy_pgm_web(TNode& node, TNode& group) override;
    bool del_pgm_web(const std::vector<std::string>& ids_pgm, const std::vector<std::string>& ids_group) override;
    std::optional<json> get_data_pgm_web(const std::string& id, bool bSended) override;
    std::optional<json> get_list_templet_web() override;

private:
    // Converts and uploads a program (a new one when id is ""); the reply's
    // "data" record on status 1, else nothing after a message.
    std::optional<json> upload(const json& data, const std::string& id, const std::string& id_group);
    // A new program from an upload's record, first (or last) in group; its id.
    std::string add_uploaded(TNode& group, json record, const json& data, bool front);
    // Graphic items without picture data take it from the key-value store
    // (by key) or as a download (by address).
    void fetch_resources(json& local);
    std::shared_ptr<void> busy(const char* key, const char* zh) const;
    // A reply's "msg" shown as an error (a general text when it has none).
    void show_reply_error(const json& reply) const;

    TInterface_web* FWeb = nullptr;
    TWebConvertOptions FOpt;
    TBusyNotice FBusy;
};

}  // namespace sd
