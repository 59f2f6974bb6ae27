#pragma once

#include <memory>

namespace velka {

// Holds a weak reference, so callbacks and tasks reach their owner without keeping it alive.
template<typename T>
struct WeakBox {
    std::weak_ptr<T> value;
};

} // namespace velka
