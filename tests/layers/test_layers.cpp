// The layers of the tree, checked on every include: a folder includes its own
// headers and those of the layers below it, nothing above or beside it; the
// window folders alone use QtWidgets; the simulated sign stands alone, so one
// misreading of the wire is not built into both sides.

#include <QLibraryInfo>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
    std::string folder;             // from the top of the tree
    std::vector<std::string> uses;  // folders right below it; a folder stands for everything under it
    bool windows = false;           // may use QtWidgets
};

void PrintTo(const Layer& l, std::ostream* os) { *os << l.folder; }

// Lowest first.
const std::vector<Layer> kLayers = {
    {"base", {}},
    {"program/sheets", {"base"}},
    {"program/raster", {"base"}},
    {"program/model", {"program/raster"}},
    {"program/xml", {"program/model"}},
    {"program/render", {"program/model", "program/sheets"}},
    {"program/effects", {"program/model"}},
    {"program/wordfx", {"program/effects", "program/render"}},
    {"device/protocol", {"program"}},
    {"device/transport", {"device/protocol"}},
    {"server", {"device/transport"}},
    {"core", {"server"}},
    {"editor", {"core"}, true},
    {"programs", {"core"}, true},
    {"ui", {"editor", "programs"}, true},
    {"reportview", {}, true},
    {"app", {"ui", "reportview"}, true},
    {"tools/signdesk-devsim", {}},
    {"tools", {"core"}},
    // Tests sit on the layer they test; helpers of the tests of a lower layer are theirs too.
    {"tests/support", {"base"}},
    {"tests/layers", {}},
    {"tests/base", {"base", "tests/support"}},
    {"tests/program", {"program", "tests/base"}},
    {"tests/render", {"tests/program"}},
    {"tests/sheets", {"tests/render"}},
    {"tests/protocol", {"device/protocol", "tests/render"}},
    {"tests/transport", {"device/transport", "tests/protocol"}},
    {"tests/transport/window", {"tests/transport"}, true},  // a link driven from a window
    {"tests/server", {"server", "tests/transport"}},
    {"tests/core", {"core", "tests/server"}},
    {"tests/integration", {"tests/core"}},
    {"tests/editor", {"editor", "tests/core", "tests/sheets"}, true},
    {"tests/screens", {"ui", "tests/support"}, true},  // a picture of every window
    {"tests/programs", {"programs", "tests/core"}, true},
    {"tests/ui", {"ui", "tests/editor", "tests/programs"}, true},
    {"tests/reportview", {"reportview", "tests/support"}, true},
    {"tests/app", {"app", "tests/ui", "tests/reportview"}, true},
    {"bench", {"core", "tests/core"}},
    {"bench/window", {"ui", "bench"}, true},  // windows measured
    {"fuzz", {"core"}},
};

const fs::path kRoot = SIGNDESK_SOURCE_DIR;

bool under(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// The layer a file or folder of the tree belongs to: the one of the longest
// folder it is in; nullptr when none.
const Layer* layer_of(const std::string& path) {
    const Layer* best = nullptr;
    for (const Layer& l : kLayers)
        if (under(path, l.folder) && (!best || l.folder.size() > best->folder.size())) best = &l;
    return best;
}

// Every layer a layer may include: itself and, down the uses, all below it.
std::set<const Layer*> reach(const Layer& top) {
    std::set<const Layer*> seen{&top};
    std::vector<const Layer*> pending{&top};
    while (!pending.empty()) {
        const Layer* l = pending.back();
        pending.pop_back();
        for (const std::string& use : l->uses)
            for (const Layer& m : kLayers)
                if (under(m.folder, use) && seen.insert(&m).second) pending.push_back(&m);
    }
    return seen;
}

std::string rel(const fs::path& p) { return p.lexically_relative(kRoot).generic_string(); }

bool is_source(const fs::path& p) {
    static const std::set<std::string> kinds = {".h", ".hpp", ".cpp", ".cc", ".c"};
    return kinds.count(p.extension().string()) > 0;
}

struct Include {
    std::string file;  // from the top of the tree
    int line;
    bool quoted;       // "..." rather than <...>
    std::string name;  // as written
};

struct Tree {
    std::vector<std::string> files;  // sources, from the top
    std::vector<Include> includes;
    std::vector<Include> widget_links;  // CMake lines linking a widget module
};

// Every source file and CMakeLists.txt under the top folders of the table.
const Tree& tree() {
    static const Tree t = [] {
        Tree t;
        std::set<std::string> tops;
        for (const Layer& l : kLayers) tops.insert(l.folder.substr(0, l.folder.find('/')));
        static const std::regex include_re(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
        static const std::regex link_re(R"(Qt6?::(Widgets|PrintSupport|OpenGLWidgets)\b)");
        for (const std::string& top : tops) {
            if (!fs::is_directory(kRoot / top)) continue;
            for (const auto& e : fs::recursive_directory_iterator(kRoot / top)) {
                if (!e.is_regular_file()) continue;
                const bool cmake = e.path().filename() == "CMakeLists.txt";
                if (!cmake && !is_source(e.path())) continue;
                const std::string file = rel(e.path());
                if (!cmake) t.files.push_back(file);
                std::ifstream in(e.path());
                std::string text;
                for (int n = 1; std::getline(in, text); ++n) {
                    std::smatch m;
                    if (cmake && std::regex_search(text, m, link_re))
                        t.widget_links.push_back({file, n, false, m[0].str()});
                    else if (!cmake && std::regex_search(text, m, include_re))
                        t.includes.push_back({file, n, m[1] == "\"", m[2].str()});
                }
            }
        }
        return t;
    }();
    return t;
}

// The tree file a quoted include names: beside the including file first, then
// from the top. Empty when it names neither (a generated file).
std::string resolve(const Include& inc) {
    const fs::path beside = (fs::path(inc.file).parent_path() / inc.name).lexically_normal();
    if (fs::exists(kRoot / beside)) return beside.generic_string();
    const fs::path top = fs::path(inc.name).lexically_normal();
    if (fs::exists(kRoot / top)) return top.generic_string();
    return {};
}

// Header names of the widget modules (QtWidgets, and the modules built on
// it), less those that other modules have as well.
const std::set<std::string>& widget_headers() {
    static const std::set<std::string> names = [] {
        const std::set<std::string> widget_modules = {"QtWidgets", "QtPrintSupport", "QtOpenGLWidgets"};
        std::set<std::string> widgets, others;
        const fs::path dir = QLibraryInfo::path(QLibraryInfo::HeadersPath).toStdString();
        for (const auto& module : fs::directory_iterator(dir)) {
            if (!module.is_directory()) continue;
            const std::string name = module.path().filename().string();
            auto& into = widget_modules.count(name) ? widgets : others;
            into.insert(name);
            for (const auto& h : fs::directory_iterator(module.path())) into.insert(h.path().filename().string());
        }
        std::set<std::string> only;
        for (const std::string& h : widgets)
            if (!others.count(h)) only.insert(h);
        return only;
    }();
    return names;
}

bool is_widget_header(const std::string& name) {
    return widget_headers().count(name.substr(0, name.find('/'))) > 0;
}

class Layers : public ::testing::TestWithParam<Layer> {};

TEST_P(Layers, IncludeOnlyWhatIsBelow) {
    const Layer& me = *layer_of(GetParam().folder);
    const std::set<const Layer*> allowed = reach(me);
    for (const Include& inc : tree().includes) {
        if (layer_of(inc.file) != &me) continue;
        const std::string where = inc.file + ":" + std::to_string(inc.line) + ": #include " +
                                  (inc.quoted ? "\"" + inc.name + "\"" : "<" + inc.name + ">");
        if (!inc.quoted) {
            if (!me.windows && is_widget_header(inc.name))
                ADD_FAILURE() << where << ": QtWidgets outside the window folders";
            continue;
        }
        const std::string target = resolve(inc);
        if (target.empty()) continue;
        const Layer* to = layer_of(target);
        if (!to)
            ADD_FAILURE() << where << ": " << target << " is in no layer";
        else if (!allowed.count(to))
            ADD_FAILURE() << where << ": " << me.folder << " may not use " << to->folder;
    }
    for (const Include& link : tree().widget_links)
        if (layer_of(link.file) == &me && !me.windows)
            ADD_FAILURE() << link.file << ":" << link.line << ": links " << link.name
                          << " outside the window folders";
}

std::string test_name(const ::testing::TestParamInfo<Layer>& info) {
    std::string s = info.param.folder;
    for (char& c : s)
        if (c == '/' || c == '-') c = '_';
    return s;
}

// The layers the tree has so far.
std::vector<Layer> present() {
    std::vector<Layer> out;
    for (const Layer& l : kLayers)
        if (fs::is_directory(kRoot / l.folder)) out.push_back(l);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Tree, Layers, ::testing::ValuesIn(present()), test_name);

TEST(LayerTable, EveryFileHasALayer) {
    ASSERT_FALSE(tree().files.empty()) << kRoot;
    for (const std::string& file : tree().files)
        EXPECT_NE(layer_of(file), nullptr) << file << ": its folder is in no layer of the table";
}

// The check itself, on includes it must refuse and accept.
TEST(LayerTable, Reach) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"program/model", "program/raster", true},   {"program/raster", "program/model", false},
        {"program/xml", "program/render", false},    {"device/protocol", "program/xml", true},
        {"core/config", "device/protocol", true},    {"device/transport", "server", false},
        {"editor", "programs", false},               {"app", "base", true},
        {"tools/signdesk-devsim", "base", false},    {"tests/server", "tests/program", true},
        {"tests/program", "tests/server", false},    {"reportview", "core", false},
        {"tests/integration", "app", false},         {"bench", "tests/support", true},
    };
    for (const Case& c : cases) {
        const Layer* from = layer_of(c.from);
        const Layer* to = layer_of(c.to);
        ASSERT_TRUE(from && to) << c.from << " " << c.to;
        EXPECT_EQ(reach(*from).count(to) > 0, c.allowed) << c.from << " -> " << c.to;
    }
    EXPECT_TRUE(is_widget_header("QDialog"));
    EXPECT_TRUE(is_widget_header("QtWidgets/QWidget"));
    EXPECT_TRUE(is_widget_header("QPrinter"));
    EXPECT_FALSE(is_widget_header("QImage"));
    EXPECT_FALSE(is_widget_header("QAction"));  // QtGui's since Qt 6
}

}  // namespace
