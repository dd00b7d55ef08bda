// Handing a raw entry stream to a compression handler's wrapReader or
// wrapWriter. On success the handler's stream owns the raw stream's first
// reference; on a refusal that reference is still the library's to drop.
//
// A handler that throws leaves it open whether it dropped the raw stream,
// kept it or never touched it. The library therefore holds a reference of its
// own across the call, so the raw stream outlives whatever the handler did,
// and afterwards drops only the references the handler left it: its own, and
// the first one unless the handler already dropped that.
#pragma once

#include <utility>

namespace tl2 {

template <class RawStream, class OnRefused>
void releaseRefusedStream(RawStream& raw, OnRefused&& onRefused) {
    std::forward<OnRefused>(onRefused)(raw);
    if (raw.references() > 1) {
        raw.drop();  // the first reference: the handler did not take it
    }
    raw.drop();  // the library's own
}

// Calls wrap(&raw, &wrapped) and stores the handler's stream in out when it
// accepts. On false or a throw, onRefused(raw) runs while raw is still alive,
// then raw's references are released as above; a throw goes on to the caller.
template <class RawStream, class Stream, class Wrap, class OnRefused>
bool wrapRawStream(RawStream& raw, Stream** out, Wrap&& wrap, OnRefused&& onRefused) {
    raw.hold();
    Stream* wrapped = nullptr;
    bool accepted = false;
    try {
        accepted = std::forward<Wrap>(wrap)(&raw, &wrapped);
    } catch (...) {
        releaseRefusedStream(raw, onRefused);
        throw;
    }
    if (!accepted) {
        releaseRefusedStream(raw, onRefused);
        return false;
    }
    raw.drop();  // the library's own; the first one belongs to the handler's stream now
    *out = wrapped;
    return true;
}

}  // namespace tl2
