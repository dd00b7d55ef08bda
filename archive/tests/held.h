// Owns one reference of a library object and drops it at scope end.
#pragma once

#include <memory>

namespace tl2::test {

struct Dropper {
    template <class T>
    void operator()(T* object) const {
        object->drop();
    }
};

template <class T>
using Held = std::unique_ptr<T, Dropper>;

}  // namespace tl2::test
