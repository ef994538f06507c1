// An owning pointer to an object whose class the holder only declares.
//
// Some engine objects own objects of a layer built above them (a field
// definition owns the expression of its default value, a cursor its filter
// expression, a position cache its key path). The deleter is taken where the
// object is made, so a holder can own and free one without seeing its class.
#pragma once

#include <memory>
#include <utility>

template <typename T>
using TZIXOwned = std::unique_ptr<T, void (*)(T*)>;

template <typename T>
TZIXOwned<T> NoOwned() {
  return TZIXOwned<T>(nullptr, [](T*) {});
}

template <typename T, typename... Args>
TZIXOwned<T> MakeOwned(Args&&... args) {
  return TZIXOwned<T>(new T(std::forward<Args>(args)...), [](T* object) { delete object; });
}
