#pragma once
// A variable set for as long as a scope lives and given back its value on every way out of it, an
// exception included: the state a nested load sets up (a nesting depth, the object being read) is
// the outer load's again whether the nested one ends or fails.
#include <utility>

namespace tabulo {

template <class T>
class TRestoreOnExit {
public:
    TRestoreOnExit(T& slot, T value) : FSlot(slot), FOuter(std::exchange(slot, std::move(value))) {}
    ~TRestoreOnExit() { FSlot = std::move(FOuter); }
    TRestoreOnExit(const TRestoreOnExit&) = delete;
    TRestoreOnExit& operator=(const TRestoreOnExit&) = delete;

private:
    T& FSlot;
    T FOuter;
};

} // namespace tabulo
