/*
 * Keeps steps in a vector, with pos_ counting those done: undo moves pos_ back and then undoes
 * that step, while redo redoes a step and then moves forward.
 */
#include "core/editor_run/editor_undo.h"

namespace sd {

void TUndoStack::push(std::unique_ptr<TUndoStep> step) {
    steps_.resize(pos_);
    steps_.push_back(std::move(step));
    // Past the limit the oldest step is dropped. With limit 256, the 257th push erases the first.
    if (steps_.size() > limit_) steps_.erase(steps_.begin());
    pos_ = steps_.size();
}

bool TUndoStack::undo(TLEDProgram& program) {
    if (!can_undo()) return false;
    steps_[--pos_]->undo(program);
    return true;
}

bool TUndoStack::redo(TLEDProgram& program) {
    if (!can_redo()) return false;
    steps_[pos_++]->redo(program);
    return true;
}

void TUndoStack::clear() {
    steps_.clear();
    pos_ = 0;
}

}  // namespace sd
