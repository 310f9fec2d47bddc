#pragma once
// The effect registry: effect numbers to effect classes. The standard table
// (every number from -2 to 80) is filled once per process by animate_mgr();
// install_effects() hands it to the program model.

#include "program/model/render_iface.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace sd {

class TAnimateMgr;

// A class record: the class name and how to make an object of it.
struct TAMClassData {
    std::string name;
    std::function<std::shared_ptr<IAnimateIntf>(TAnimateMgr&)> AnimateClass;
};

class TAnimateMgr : public IEffectRegistry {
public:
    // Registers cls under no. A number already taken keeps its class; the
    // error text ("动画方式 NO.<no> 已经在系统中注册") is logged and given back.
    bool AddIntf(int no, TAMClassData cls, QString* err = nullptr);
    // A new object of the class registered for no. An unknown number gets
    // the class of effect 1 (the incoming picture at once), or the first
    // registered class when 1 is not registered; none when the registry is
    // empty.
    std::shared_ptr<IAnimateIntf> GetIntfByNO(int no) override;
    bool HasExists(int no) const override;
    // Registered numbers, ascending.
    std::vector<int> numbers() const;
    // Class name registered for no ("" when none).
    std::string class_name(int no) const;

    // Effects that draw at random (mosaic, random) are seeded from this
    // generator, so a seeded registry plays the same way every time.
    void set_seed(uint32_t seed);
    uint32_t next_seed();

private:
    mutable std::mutex FLock;
    std::map<int, TAMClassData> FList;
    int FFirst = 0;
    bool FHasFirst = false;
    std::mt19937 FSeeds{std::random_device{}()};
};

// Fills mgr with the standard table.
void register_effects(TAnimateMgr& mgr);
// The process-wide registry holding the standard table.
TAnimateMgr& animate_mgr();
// Makes the process-wide registry the program model's effect registry.
void install_effects();

}  // namespace sd
