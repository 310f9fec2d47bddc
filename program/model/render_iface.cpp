/*
 * Keeps the process-wide render and effect-registry pointers in atomics, so a reader on any thread
 * gets a whole pointer, and implements the guard that holds a preview surface's loading flag on
 * for a scope.
 */
#include "program/model/render_iface.h"

#include <atomic>

namespace sd {

namespace {
std::atomic<IItemRender*> g_render{nullptr};
std::atomic<IEffectRegistry*> g_registry{nullptr};
}  // namespace

void set_item_render(IItemRender* render) { g_render.store(render); }
IItemRender* item_render() { return g_render.load(); }
void set_effect_registry(IEffectRegistry* registry) { g_registry.store(registry); }
IEffectRegistry* effect_registry() { return g_registry.load(); }

// The surface's own flag is saved before it is forced on, so nested guards restore the values in
// reverse order; a null surface makes the guard do nothing.
TLoadingGuard::TLoadingGuard(ILEDShow* show) : show_(show) {
    if (show_) {
        old_ = show_->loading();
        show_->set_loading(true);
    }
}

TLoadingGuard::~TLoadingGuard() {
    if (show_) show_->set_loading(old_);
}

}  // namespace sd
