// Failures on demand, for tests: the platform layer's own calls consult this
// plan, so every layer above (library, patcher, tool) can be driven into its
// failure paths on both platforms. Idle, it costs one atomic load per call.
//
// Thread safety: every function may be called from any thread; concurrent
// calls at one point count each call exactly once.
#pragma once

namespace tl2::platform {

// Where the platform layer asks: File::open, File::readAt, File::writeAt,
// File::size, File::setEndOfFile, File::lockRange, File::sync, allocatePages,
// deleteFile, syncFolderOf and createDirectory; partialWrite is asked by
// File::writeAt (and a copy's writes) as well, after write.
enum class FaultPoint {
    open,
    read,
    write,
    size,
    setEndOfFile,
    lock,
    sync,
    pages,
    remove,
    syncFolder,
    createFolder,
    partialWrite,  // a write that puts the first half of its bytes, then fails (a disk
                   // filling up)
};

// The nth call (1 = the next one) at point from now on fails, and with
// persistent every later call there fails too. A read or write that fails
// transfers nothing, except at partialWrite; a failing open reports
// OpenError::other; a failing delete, folder sync or folder creation changes
// nothing. Replaces an earlier plan for the same point; an nth below 1 only
// forgets it.
void injectFault(FaultPoint point, int nth, bool persistent = false);

// Forgets every plan.
void clearFaults();

// True when a call at point has failed by plan since the plan was made, so
// that a test can tell a run that met its fault from one that ended first.
bool faultFired(FaultPoint point);

// Used by the platform layer: true when this call at point is to fail.
bool shouldFail(FaultPoint point);

}  // namespace tl2::platform
