/*
 * Keeps a map from effect numbers to class records, each holding a name and a factory that is
 * given the registry, with one mutex guarding both the map and a Mersenne Twister seed generator.
 * register_effects fills a registry from a fixed table through AddIntf. animate_mgr builds one
 * registry per process on first use, and install_effects hands it to set_effect_registry.
 * GetIntfByNO resolves a number under the lock and calls the factory only after releasing it,
 * because the random and mosaic factories call next_seed, which takes the same lock again.
 */
#include "program/effects/animate_mgr.h"

#include "base/log.h"
#include "program/effects/animate.h"

namespace sd {

// The duplicate check and the insert happen under one lock, so two racing calls for the same
// number cannot both succeed. The log and error text are produced after the lock is released. A
// duplicate leaves both the stored class and FFirst unchanged.
bool TAnimateMgr::AddIntf(int no, TAMClassData cls, QString* err) {
    {
        std::lock_guard<std::mutex> lk(FLock);
        if (!FList.count(no)) {
            // FFirst records the first number ever accepted, which is insertion order rather than
            // the smallest key. The standard table starts with -2, so it becomes FFirst. A
            // separate flag is needed because every int, including 0 and negatives, is a valid
            // number.
            if (!FHasFirst) {
                FFirst = no;
                FHasFirst = true;
            }
            FList.emplace(no, std::move(cls));
            return true;
        }
    }
    // Reached only when no was already present.
    const QString text = QStringLiteral("动画方式 NO.%1 已经在系统中注册").arg(no);
    log_write(text);
    if (err) *err = text;
    return false;
}

std::shared_ptr<IAnimateIntf> TAnimateMgr::GetIntfByNO(int no) {
    // The factory is copied out so it can be called once the lock is released.
    std::function<std::shared_ptr<IAnimateIntf>(TAnimateMgr&)> make;
    {
        std::lock_guard<std::mutex> lk(FLock);
        auto it = FList.find(no);
        // Fallback order is the requested number, then 1, then the first registered number. For
        // example, asking for 99 with the standard table misses 99, finds 1, and yields a
        // TAnimateBase.
        if (it == FList.end()) it = FList.find(1);
        if (it == FList.end() && FHasFirst) it = FList.find(FFirst);
        // Only an empty registry gets this far, since FFirst is always registered once FHasFirst
        // is set.
        if (it == FList.end()) return nullptr;
        make = it->second.AnimateClass;
    }
    // Made outside the lock: the random effect asks the registry again.
    return make ? make(*this) : nullptr;
}

bool TAnimateMgr::HasExists(int no) const {
    std::lock_guard<std::mutex> lk(FLock);
    return FList.count(no) != 0;
}

// A snapshot taken under the lock, so numbers registered later do not appear in it.
std::vector<int> TAnimateMgr::numbers() const {
    std::lock_guard<std::mutex> lk(FLock);
    std::vector<int> out;
    out.reserve(FList.size());
    for (const auto& kv : FList) out.push_back(kv.first);
    return out;
}

std::string TAnimateMgr::class_name(int no) const {
    std::lock_guard<std::mutex> lk(FLock);
    auto it = FList.find(no);
    // Returns a copy of the name, so the result stays valid after the lock is released.
    return it == FList.end() ? std::string() : it->second.name;
}

// Restarts the generator, so the values next_seed returns afterwards repeat for the same seed.
void TAnimateMgr::set_seed(uint32_t seed) {
    std::lock_guard<std::mutex> lk(FLock);
    FSeeds.seed(seed);
}

// Locks FLock, which std::mutex does not allow twice on one thread. Any factory calling this must
// therefore run outside GetIntfByNO's lock. mt19937 yields 32-bit values, so the cast loses
// nothing.
uint32_t TAnimateMgr::next_seed() {
    std::lock_guard<std::mutex> lk(FLock);
    return uint32_t(FSeeds());
}

namespace {

// The factory ignores the registry and default-constructs T. Effects that need the registry or a
// seed are written out inline in the table instead.
template <typename T>
TAMClassData cls(const char* name) {
    return {name, [](TAnimateMgr&) -> std::shared_ptr<IAnimateIntf> { return std::make_shared<T>(); }};
}

}  // namespace

void register_effects(TAnimateMgr& mgr) {
    struct Entry {
        int no;
        TAMClassData data;
    };
    // Table order is registration order, which fixes FFirst. The std::map sorts the numbers, so
    // the out-of-order entries here do not matter to lookups or numbers().
    const Entry table[] = {
        {-2, cls<TAnimateContinue_right>("TAnimateContinue_right")},
        {-1, cls<TAnimateContinue_top>("TAnimateContinue_top")},
        {0, cls<TAnimateContinue_left>("TAnimateContinue_left")},
        {1, cls<TAnimateBase>("TAnimateBase")},
        {2, cls<TAnimateToLeft>("TAnimateToLeft")},
        {3, cls<TAnimateToRight>("TAnimateToRight")},
        {4, cls<TAnimateToTop>("TAnimateToTop")},
        {5, cls<TAnimateToBottom>("TAnimateToBottom")},
        {6, cls<TAnimateOpenFromLeft>("TAnimateOpenFromLeft")},
        {7, cls<TAnimateOpenFromTop>("TAnimateOpenFromTop")},
        {8, cls<TAnimateOpenFromRight>("TAnimateOpenFromRight")},
        {46, cls<TAnimateOpenFromBottom>("TAnimateOpenFromBottom")},
        {58, cls<TAnimateOpenFromLeft>("TAnimateOpenFromLeft")},
        {60, cls<TAnimateOpenFromTop>("TAnimateOpenFromTop")},
        {59, cls<TAnimateOpenFromRight>("TAnimateOpenFromRight")},
        {61, cls<TAnimateOpenFromBottom>("TAnimateOpenFromBottom")},
        {11, cls<TAnimatePointToLeft>("TAnimatePointToLeft")},
        {10, cls<TAnimatePointToTop>("TAnimatePointToTop")},
        {47, cls<TAnimatePointToRight>("TAnimatePointToRight")},
        {9, cls<TAnimatePointToBottom>("TAnimatePointToBottom")},
        {48, cls<TAnimateZoomLeft>("TAnimateZoomLeft")},
        {49, cls<TAnimateZoomTop>("TAnimateZoomTop")},
        {50, cls<TAnimateZoomRight>("TAnimateZoomRight")},
        {12, cls<TAnimateZoomBottom>("TAnimateZoomBottom")},
        {15, cls<TAnimateLaserLeft>("TAnimateLaserLeft")},
        {13, cls<TAnimateLaserTop>("TAnimateLaserTop")},
        {51, cls<TAnimateLaserRight>("TAnimateLaserRight")},
        {14, cls<TAnimateLaserBottom>("TAnimateLaserBottom")},
        {16, cls<TAnimatePictureClose_H>("TAnimatePictureClose_H")},
        {17, cls<TAnimatePictureOpen_H>("TAnimatePictureOpen_H")},
        {52, cls<TAnimatePictureClose_V>("TAnimatePictureClose_V")},
        {53, cls<TAnimatePictureOpen_V>("TAnimatePictureOpen_V")},
        {18, cls<TAnimatePictureLeft>("TAnimatePictureLeft")},
        {19, cls<TAnimatePictureRight>("TAnimatePictureRight")},
        {54, cls<TAnimatePictureTop>("TAnimatePictureTop")},
        {55, cls<TAnimatePictureBottom>("TAnimatePictureBottom")},
        {20, cls<TAnimateInterlaceHorizontal>("TAnimateInterlaceHorizontal")},
        {56, cls<TAnimateInterlaceVertical>("TAnimateInterlaceVertical")},
        {21, cls<TAnimateInterlaceUpDown>("TAnimateInterlaceUpDown")},
        {57, cls<TAnimateInterlaceLeftRight>("TAnimateInterlaceLeftRight")},
        {22, cls<TAnimateCloseHorizontal>("TAnimateCloseHorizontal")},
        {23, cls<TAnimateOpenHorizontal>("TAnimateOpenHorizontal")},
        {24, cls<TAnimateCloseVertical>("TAnimateCloseVertical")},
        {25, cls<TAnimateOpenVertical>("TAnimateOpenVertical")},
        {26, {"TAnimateRandom",
              [](TAnimateMgr& m) -> std::shared_ptr<IAnimateIntf> {
                  // The random effect receives the registry itself, so it can make other effects,
                  // plus a fresh seed. This runs outside the lock, as next_seed requires.
                  return std::make_shared<TAnimateRandom>(m, m.next_seed());
              }}},
        {27, cls<TAnimateArabRight>("TAnimateArabRight")},
        {28, cls<TAnimateShutterHorizontal>("TAnimateShutterHorizontal")},
        {29, cls<TAnimateShutterVertical>("TAnimateShutterVertical")},
        {30, cls<TAnimateFlickerBlack>("TAnimateFlickerBlack")},
        {31, cls<TAnimateFlickerLight>("TAnimateFlickerLight")},
        {32, cls<TAnimateTurnHorizontal>("TAnimateTurnHorizontal")},
        {80, cls<TAnimateTurnVertiacal>("TAnimateTurnVertiacal")},
        {33, cls<TAnimateRangleTop>("TAnimateRangleTop")},
        {34, cls<TAnimateRangleBottom>("TAnimateRangleBottom")},
        {62, cls<TAnimateRangleLeft>("TAnimateRangleLeft")},
        {63, cls<TAnimateRangleRight>("TAnimateRangleRight")},
        {35, cls<TAnimateCircleClose>("TAnimateCircleClose")},
        {36, cls<TAnimateCircleOpen>("TAnimateCircleOpen")},
        {38, cls<TAnimateSectorAlong_RB>("TAnimateSectorAlong_RB")},
        {64, cls<TAnimateSectorAlong_LB>("TAnimateSectorAlong_LB")},
        {65, cls<TAnimateSectorAlong_LT>("TAnimateSectorAlong_LT")},
        {66, cls<TAnimateSectorAlong_RT>("TAnimateSectorAlong_RT")},
        {37, cls<TAnimateSectorInverse_LB>("TAnimateSectorInverse_LB")},
        {67, cls<TAnimateSectorInverse_LT>("TAnimateSectorInverse_LT")},
        {68, cls<TAnimateSectorInverse_RT>("TAnimateSectorInverse_RT")},
        {69, cls<TAnimateSectorInverse_RB>("TAnimateSectorInverse_RB")},
        {40, cls<TAnimateSectorClose_bottom>("TAnimateSectorClose_bottom")},
        {39, cls<TAnimateSectorOpen_bottom>("TAnimateSectorOpen_bottom")},
        {70, cls<TAnimateSectorClose_left>("TAnimateSectorClose_left")},
        {71, cls<TAnimateSectorOpen_left>("TAnimateSectorOpen_left")},
        {72, cls<TAnimateSectorClose_top>("TAnimateSectorClose_top")},
        {73, cls<TAnimateSectorOpen_top>("TAnimateSectorOpen_top")},
        {74, cls<TAnimateSectorClose_right>("TAnimateSectorClose_right")},
        {75, cls<TAnimateSectorOpen_right>("TAnimateSectorOpen_right")},
        {41, cls<TAnimateOblique_fromLT>("TAnimateOblique_fromLT")},
        {42, cls<TAnimateOblique_fromRT>("TAnimateOblique_fromRT")},
        {76, cls<TAnimateOblique_fromRB>("TAnimateOblique_fromRB")},
        {77, cls<TAnimateOblique_fromLB>("TAnimateOblique_fromLB")},
        {43, cls<TAnimateClock_double_along>("TAnimateClock_double_along")},
        {44, cls<TAnimateClock_double_inverse>("TAnimateClock_double_inverse")},
        {78, cls<TAnimateClock_along>("TAnimateClock_along")},
        {79, cls<TAnimateClock_inverse>("TAnimateClock_inverse")},
        {45, {"TAnimateMosaics",
              [](TAnimateMgr& m) -> std::shared_ptr<IAnimateIntf> {
                  // The mosaic effect takes only a seed from the shared generator.
                  return std::make_shared<TAnimateMosaics>(m.next_seed());
              }}},
    };
    // AddIntf's result is not checked, so a rejected entry is only logged.
    for (const Entry& e : table) mgr.AddIntf(e.no, e.data);
}

TAnimateMgr& animate_mgr() {
    // A function-local static is initialised once, even under concurrent first calls. The registry
    // is allocated with new and never deleted, so it is still alive while other statics are
    // destroyed at exit.
    static TAnimateMgr* mgr = [] {
        auto* m = new TAnimateMgr;
        register_effects(*m);
        return m;
    }();
    return *mgr;
}

// Passes the process-wide registry, building and filling it first if this is the first call.
void install_effects() { set_effect_registry(&animate_mgr()); }

}  // namespace sd
