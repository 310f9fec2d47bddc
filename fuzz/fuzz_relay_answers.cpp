// Answers of a relay server: any bytes, cut anywhere, fed while a login and
// then a tree load wait. Nothing crashes, every operation ends once its wait
// is over, and the tree stays a tree whose mapped devices are in it.

#include "core/dm/relay_session.h"
#include "core/tree/org_tree.h"

#include <QCoreApplication>
#include <cstdlib>

using namespace sd;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The session's waits are timers of this thread.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

static void check(const TOrgTree& tree, const TNode& n) {
    for (const auto& c : n.childs) {
        if (c->parent != &n) std::abort();
        if (js_int(c->attrs, "type", -1) == kNodeDev && tree.find(c->id()) != c.get()) std::abort();
        check(tree, *c);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TOrgTree tree(nullptr, nullptr, TTreeMode::relay);
    TRelaySession s(tree, nullptr, nullptr);
    s.set_send([](const std::string&, std::function<void(bool)>) {});
    s.set_type_data(2);
    s.set_login("u", "0123456789abcdef0123456789abcdef");
    const size_t cut = size ? data[0] % (size + 1) : 0;
    const QByteArray a(reinterpret_cast<const char*>(data), int(cut));
    const QByteArray b(reinterpret_cast<const char*>(data + cut), int(size - cut));
    int ended = 0;
    s.login_svr_simple([&](bool) { ++ended; });
    s.feed(a);
    s.feed(b);
    s.reset();  // ends whatever still waits
    QCoreApplication::processEvents();
    if (s.busy()) std::abort();
    if (s.load_data_dev_svr_simple([&](bool) { ++ended; })) {
        s.feed(b);
        s.feed(a);
        s.reset();
        QCoreApplication::processEvents();
    }
    if (s.busy() || ended > 2) std::abort();
    check(tree, tree.root());
    return 0;
}
