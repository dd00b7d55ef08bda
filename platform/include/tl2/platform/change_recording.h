// Crash simulation for tests: while recording is on, every change that the
// platform layer makes to a file (a creation, a write, a new size, a sync, a
// deletion, a rename) and every sync of a folder is kept in order, with the
// bytes written, so that a test can rebuild the files as a crash after any
// change would have left them. Only files opened while recording are followed,
// and a file is followed under the path it was opened with: the library
// renames only files it has closed. Idle, it costs one atomic load per open,
// delete, rename and folder sync.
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
        create,      // an open that creates the file, or empties the one there
        write,       // bytes at offset
        resize,      // the file's size becomes offset
        sync,        // the file's writes and size before it are on the disk
        remove,      // the file is deleted
        rename,      // the file at path moves to target, replacing the one there
        folderSync,  // the entries of path's folder changed before it are on the disk
    };
    Kind kind = Kind::write;
    std::string path;  // as the file was opened, deleted or renamed, or given to syncFolderOf
    std::uint64_t offset = 0;
    std::vector<unsigned char> bytes;
    std::string target = {};  // where a rename puts the file
};

// Starts recording afresh, forgetting what an earlier run recorded.
void startRecordingChanges();

// Stops recording and hands over what was recorded.
std::vector<FileChange> stopRecordingChanges();

// While recording, the nth sync from now on (1 = the next one), a file's or a
// folder's, is left out: it reports success, but it is neither made nor
// recorded. Only syncs that would be recorded count. An nth below 1 forgets
// the plan. For tests that show that a crash test notices a missing sync.
void leaveOutSync(int nth);

// True when the planned sync has been left out since the plan was made.
bool syncLeftOut();

// The files by path; no value for a file that does not exist.
using FileContents = std::map<std::string, std::optional<std::vector<unsigned char>>>;

// The files after the process was killed right after the first count changes
// of a run that started from before: every change it made survives in the
// page cache. Files the changes never touch stay out.
FileContents filesAfterKill(const FileContents& before, std::span<const FileChange> changes,
                            std::size_t count);

}  // namespace tl2::platform
