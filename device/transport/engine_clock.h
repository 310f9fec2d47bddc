#pragma once
// The monotonic millisecond clock of the links and the task engine, behind an
// interface so tests can step time instead of waiting for it.

#include <atomic>
#include <cstdint>
#include <memory>

namespace sd {

class IEngineClock {
public:
    virtual ~IEngineClock() = default;
    // Milliseconds on a monotonic 64-bit scale (never wraps in practice).
    virtual uint64_t now_ms() const = 0;
    // Pauses up to ms; returns early once cancel becomes true.
    virtual void sleep_ms(uint32_t ms, const std::atomic<bool>& cancel) = 0;
};

// std::chrono::steady_clock.
class TSteadyClock : public IEngineClock {
public:
    uint64_t now_ms() const override;
    void sleep_ms(uint32_t ms, const std::atomic<bool>& cancel) override;
    static std::shared_ptr<IEngineClock> shared();
};

// A clock that only moves when told; sleeping advances it. For tests.
class TManualClock : public IEngineClock {
public:
    explicit TManualClock(uint64_t start_ms = 1000000) : now_(start_ms) {}
    uint64_t now_ms() const override { return now_.load(); }
    void sleep_ms(uint32_t ms, const std::atomic<bool>&) override { now_ += ms; }
    void advance(uint64_t ms) { now_ += ms; }
    void set(uint64_t ms) { now_ = ms; }

private:
    std::atomic<uint64_t> now_;
};

}  // namespace sd
