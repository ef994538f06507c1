// TryFinally runs a body and then a closing step, also when the body raises;
// the body's exception passes on after the closing step has run. It serves
// where the closing step may itself raise, which a destructor must not.
#pragma once

#include <utility>

template <class Body, class Finally>
void TryFinally(Body&& body, Finally&& finally) {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    std::forward<Finally>(finally)();
    throw;
  }
  std::forward<Finally>(finally)();
}
