/*
 * Keeps an ordered list of file changes while a flag is on, and replays such a list over a map of
 * file contents. An open during recording is wrapped in an object that forwards each call to the
 * real file and adds an entry once a change has taken effect; deletions, renames and folder syncs
 * come in through free functions. All entries go into one list under one mutex, so their order
 * holds across files and threads. A separate atomic countdown picks one sync to be skipped.
 */
#include "change_recording.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <utility>

namespace tl2::platform {
namespace {

// Read without the mutex, so that an idle call costs one atomic load and takes no lock.
std::atomic<bool> recording{false};
std::mutex changesMutex;
std::vector<FileChange> recordedChanges;  // guarded by changesMutex

// Syncs to pass before the one left out (0: no plan), and whether it was.
std::atomic<int> syncsBeforeLeftOut{0};
std::atomic<bool> leftOut{false};

void record(FileChange change) {
    std::lock_guard guard(changesMutex);
    recordedChanges.push_back(std::move(change));
}

// A file whose successful changes are recorded; the change is recorded under
// the same lock that orders it among the other files' changes.
class RecordingFile final : public File {
public:
    RecordingFile(std::string path, std::unique_ptr<File> file)
        : path_(std::move(path)), file_(std::move(file)) {}

    bool readAt(std::uint64_t offset, void* buffer, std::uint32_t count,
                std::uint32_t* got) override {
        return file_->readAt(offset, buffer, count, got);
    }

    bool writeAt(std::uint64_t offset, const void* buffer, std::uint32_t count,
                 std::uint32_t* put) override {
        const bool written = file_->writeAt(offset, buffer, count, put);
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        // A write that fails partway has still changed the file, so the bytes that arrived are
        // recorded even when the result is false. With none written there is no entry.
        if (*put > 0) {
            record({FileChange::Kind::write, path_, offset, {bytes, bytes + *put}});
        }
        return written;
    }

    // The copy takes the form's own way (copy_file_range where it can), so
    // that tests run it; what arrived is read back and recorded as the one
    // write it is.
    bool copyFrom(File& source, std::uint64_t sourceOffset, std::uint64_t offset,
                  std::uint64_t count, std::span<unsigned char> buffer,
                  std::uint64_t* copied) override {
        // A wrapped source is unwrapped so that the real files deal with each other directly; one
        // opened outside a recording is passed on as it is.
        auto* recorded = dynamic_cast<RecordingFile*>(&source);
        File& from = recorded != nullptr ? *recorded->file_ : source;
        const bool done = file_->copyFrom(from, sourceOffset, offset, count, buffer, copied);
        if (*copied > 0) recordArrived(offset, *copied);
        return done;
    }

    bool size(std::uint64_t* size) override { return file_->size(size); }

    bool identity(FileIdentity* identity) override { return file_->identity(identity); }

    bool setEndOfFile(std::uint64_t size) override {
        if (!file_->setEndOfFile(size)) return false;
        record({FileChange::Kind::resize, path_, size, {}});
        return true;
    }

    bool allocate(std::uint64_t size) override {
        // Replay knows only sizes, so reserved space is recorded as a plain resize.
        if (!file_->allocate(size)) return false;
        record({FileChange::Kind::resize, path_, size, {}});
        return true;
    }

    bool lockRange(std::uint64_t offset, std::uint64_t length) override {
        return file_->lockRange(offset, length);
    }

    bool unlockRange(std::uint64_t offset, std::uint64_t length) override {
        return file_->unlockRange(offset, length);
    }

    bool close() override { return file_->close(); }

    void writeBehind() override { file_->writeBehind(); }

    bool sync() override {
        // Asked before the real sync, so that the one left out reports success without reaching
        // the disk or the list.
        if (leavesOutThisSync()) return true;
        if (!file_->sync()) return false;
        record({FileChange::Kind::sync, path_, 0, {}});
        return true;
    }

private:
    // A copy's bytes are read back in pieces of at most 4 GiB - 1, the most
    // one read takes.
    void recordArrived(std::uint64_t offset, std::uint64_t count) {
        FileChange change{FileChange::Kind::write, path_, offset, {}};
        change.bytes.resize(count);
        for (std::uint64_t done = 0; done < count;) {
            const auto piece = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(count - done, std::numeric_limits<std::uint32_t>::max()));
            std::uint32_t got = 0;
            // A read that yields nothing must end the loop too, since done would no longer
            // advance.
            if (!file_->readAt(offset + done, change.bytes.data() + done, piece, &got) ||
                got == 0) {
                break;
            }
            done += got;
        }
        record(std::move(change));
    }

    std::string path_;
    std::unique_ptr<File> file_;
};

void applyWrite(std::vector<unsigned char>& content, const FileChange& change) {
    // A write past the end fills the gap with zeros: 3 bytes at offset 10 of a 4-byte file give 13
    // bytes, with 4 to 9 zero. A write inside the file leaves its size alone.
    const std::size_t end = change.offset + change.bytes.size();
    if (content.size() < end) content.resize(end);
    std::copy(change.bytes.begin(), change.bytes.end(), content.begin() + change.offset);
}

void apply(FileContents& files, const FileChange& change) {
    // A path not met before enters the map without a value. The reference stays valid when a
    // rename inserts its target below, because a map never moves its elements.
    auto& file = files[change.path];
    switch (change.kind) {
        case FileChange::Kind::create:
            // Also empties a file that already has contents.
            file.emplace();
            break;
        case FileChange::Kind::write:
            if (!file) file.emplace();
            applyWrite(*file, change);
            break;
        case FileChange::Kind::resize:
            if (!file) file.emplace();
            file->resize(change.offset);
            break;
        case FileChange::Kind::remove:
            // The path stays in the map without a value, which marks the file as gone.
            file.reset();
            break;
        case FileChange::Kind::rename:
            // The right side goes first, so a rename onto itself keeps the file.
            files[change.target] = std::exchange(file, std::nullopt);
            break;
        // Syncs decide what a power loss keeps; the contents a running system sees stay the same.
        case FileChange::Kind::sync:
        case FileChange::Kind::folderSync:
            break;
    }
}

}  // namespace

void startRecordingChanges() {
    std::lock_guard guard(changesMutex);
    recordedChanges.clear();
    recording = true;
}

std::vector<FileChange> stopRecordingChanges() {
    std::lock_guard guard(changesMutex);
    recording = false;
    return std::exchange(recordedChanges, {});
}

void leaveOutSync(int nth) {
    // Cleared before the new count is set, so that a sync skipped under the new plan cannot have
    // its mark erased here.
    leftOut = false;
    syncsBeforeLeftOut = std::max(nth, 0);
}

bool syncLeftOut() {
    return leftOut.load();
}

// Counts a sync against the plan and tells whether it is the one to skip. With nth 3, the first
// two calls lower the count to 2 and 1 and return false; the third finds 1, lowers it to 0 and
// returns true. Later calls find 0 and change nothing. Syncs outside a recording do not use up the
// count.
bool leavesOutThisSync() {
    if (!recording.load()) return false;
    int before = syncsBeforeLeftOut.load();
    // A failed exchange reloads before, so concurrent syncs each take a different number and just
    // one of them sees 1.
    while (before > 0 && !syncsBeforeLeftOut.compare_exchange_weak(before, before - 1)) {
    }
    if (before != 1) return false;
    leftOut = true;
    return true;
}

// While recording, file must not be null, as the wrapper forwards to it unchecked. The creation is
// listed before the wrapper exists, and so ahead of any write through it.
std::unique_ptr<File> recordedIfRecording(const char* path, bool created,
                                          std::unique_ptr<File> file) {
    if (!recording.load()) return file;
    if (created) record({FileChange::Kind::create, path, 0, {}});
    return std::make_unique<RecordingFile>(path, std::move(file));
}

// No result is passed in, so a call stands for a deletion that has happened.
void recordDeletion(const char* path) {
    if (recording.load()) record({FileChange::Kind::remove, path, 0, {}});
}

void recordRename(const char* from, const char* to) {
    if (recording.load()) record({FileChange::Kind::rename, from, 0, {}, to});
}

void recordFolderSync(const char* path) {
    if (recording.load()) record({FileChange::Kind::folderSync, path, 0, {}});
}

// Works on a copy of before, and a count beyond the end of changes replays them all.
FileContents filesAfterKill(const FileContents& before, std::span<const FileChange> changes,
                            std::size_t count) {
    FileContents files = before;
    for (std::size_t i = 0; i < count && i < changes.size(); ++i) {
        // Folder syncs are kept away from apply, whose map lookup would add their path as a file
        // that does not exist.
        if (changes[i].kind != FileChange::Kind::folderSync) apply(files, changes[i]);
    }
    return files;
}

}  // namespace tl2::platform
