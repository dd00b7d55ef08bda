// One reference of a library object, dropped when the holder goes away:
//   tl2::Held<tl2::Archive> archive(opened);
#pragma once

#include <memory>

namespace tl2 {

struct Dropper {
    template <class T>
    void operator()(T* object) const {
        object->drop();
    }
};

template <class T>
using Held = std::unique_ptr<T, Dropper>;

}  // namespace tl2
