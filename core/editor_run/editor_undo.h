#pragma once
// Undo and redo of the editor's model changes. Each step records only what
// it changed (an object taken out, two indices, a rectangle, one property's
// old and new value), never a copy of the whole program.

#include <cstddef>
#include <memory>
#include <vector>

namespace sd {

class TLEDProgram;

class TUndoStep {
public:
    virtual ~TUndoStep() = default;
    virtual void undo(TLEDProgram& program) = 0;
    virtual void redo(TLEDProgram& program) = 0;
};

class TUndoStack {
public:
    explicit TUndoStack(size_t limit = 256) : limit_(limit) {}
    // Records a step that has already been done; drops what could be redone.
    void push(std::unique_ptr<TUndoStep> step);
    bool can_undo() const { return pos_ > 0; }
    bool can_redo() const { return pos_ < steps_.size(); }
    bool undo(TLEDProgram& program);
    bool redo(TLEDProgram& program);
    void clear();
    size_t size() const { return steps_.size(); }

private:
    std::vector<std::unique_ptr<TUndoStep>> steps_;
    size_t pos_ = 0;  // steps before pos_ are done
    size_t limit_;
};

}  // namespace sd
