#pragma once
// Seams between the program model and the parts that draw it. The model calls
// an item's rendering and the transition effects only through these
// interfaces; the rasteriser and the preview install their implementations at
// start-up. Until then an item keeps the pages it was given (for example the
// ones restored from its "zip_bmp").

#include <QImage>
#include <memory>

namespace sd {

class TLEDElement;

// Turns one item into its page bitmaps (FList_bmpFormat, FiLenOff, the text
// object's "len_last_page").
class IItemRender {
public:
    virtual ~IItemRender() = default;
    virtual void buildFormat(TLEDElement& item) = 0;
};

// One transition effect.
class IAnimateIntf {
public:
    virtual ~IAnimateIntf() = default;
    virtual void setRes(const QImage& cur) = 0;
    // Draws step `step` from `old` to the incoming picture into dest; true on the last step.
    virtual bool animateExe(int step, QImage& dest, const QImage& old) = 0;
    virtual bool isContinue() const { return false; }
    virtual bool isRandom() const { return false; }
    virtual bool isReverse_page() const { return false; }
    virtual bool isFlicker() const { return false; }
};

// Maps effect numbers to effect objects.
class IEffectRegistry {
public:
    virtual ~IEffectRegistry() = default;
    virtual std::shared_ptr<IAnimateIntf> GetIntfByNO(int no) = 0;
    virtual bool HasExists(int no) const = 0;
};

// The preview surface as far as the model drives it.
class ILEDShow {
public:
    virtual ~ILEDShow() = default;
    virtual void set_original_size(int width, int height) = 0;
    virtual void refresh() = 0;
    virtual void clear() = 0;
    virtual bool loading() const = 0;
    virtual void set_loading(bool on) = 0;
};

// Process-wide implementations (none until the rendering parts register).
// The pointers are not owned; set them once at start-up, before any model
// work, and reset them to nullptr before the objects go away.
void set_item_render(IItemRender* render);
IItemRender* item_render();
void set_effect_registry(IEffectRegistry* registry);
IEffectRegistry* effect_registry();

// Suspends a surface's loading flag for a scope (restores the old value).
class TLoadingGuard {
public:
    explicit TLoadingGuard(ILEDShow* show);
    ~TLoadingGuard();
    TLoadingGuard(const TLoadingGuard&) = delete;
    TLoadingGuard& operator=(const TLoadingGuard&) = delete;

private:
    ILEDShow* show_;
    bool old_ = false;
};

}  // namespace sd
