// Crash simulation for tests: while recording is on, every change that the
// platform layer makes to a file (a write, a new size, a sync, a deletion) is
// kept in order, with the bytes written, so that a test can rebuild the files
// as a crash after any change would have left them. Only files opened while
// recording are followed. Idle, it costs one atomic load per open and delete.
//
// Thread safety: the functions may be called from any thread; changes from
// several threads are kept in the order in which they were made.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tl2::platform {

struct FileChange {
    enum class Kind {
        write,   // bytes at offset
        resize,  // the file's size becomes offset (an open that creates or empties: 0)
        sync,    // everything before it is on the disk
        remove,  // the file is deleted
    };
    Kind kind = Kind::write;
    std::string path;  // as the file was opened or deleted
    std::uint64_t offset = 0;
    std::vector<unsigned char> bytes;
};

// Starts recording afresh, forgetting what an earlier run recorded.
void startRecordingChanges();

// Stops recording and hands over what was recorded.
std::vector<FileChange> stopRecordingChanges();

// The files by path; no value for a file that does not exist.
using FileContents = std::map<std::string, std::optional<std::vector<unsigned char>>>;

enum class CrashKind {
    // The process ends; every change it made survives in the page cache.
    killedProcess,
    // The machine loses power with a disk that writes back in order: what
    // survives is the same prefix of the changes, but the last one, when it
    // is a write, only in part (its first half).
    powerLoss,
};

// The files after a crash that came right after the first count changes of
// a run that started from before. Files the changes never touch stay out.
FileContents filesAfterCrash(const FileContents& before, std::span<const FileChange> changes,
                             std::size_t count, CrashKind kind);

}  // namespace tl2::platform
