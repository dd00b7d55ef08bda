// The one rule for every operation of the library's interfaces: no exception
// leaves the library. An operation's body runs under a guard that catches
// everything, writes "Exception in <operation>.\n" to the debugger output and
// returns false. A null pointer argument is a caller's fault and is reported
// the same way; C++ cannot catch a bad non-null pointer, which stays undefined.
#pragma once

#include <exception>
#include <utility>

namespace tl2 {

// Thrown for a null pointer argument.
class NullArgument : public std::exception {
public:
    const char* what() const noexcept override { return "null argument"; }
};

template <class T>
T* notNull(T* pointer) {
    if (pointer == nullptr) {
        throw NullArgument();
    }
    return pointer;
}

// Writes "Exception in <operation>.\n" as one debugger line.
void reportFault(const char* operation) noexcept;

template <class Body>
bool guarded(const char* operation, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        reportFault(operation);
        return false;
    }
}

// For operations that return nothing, or their result otherwise.
template <class Body>
void guardedVoid(const char* operation, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        reportFault(operation);
    }
}

}  // namespace tl2
