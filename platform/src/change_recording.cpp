#include "change_recording.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace tl2::platform {
namespace {

std::atomic<bool> recording{false};
std::mutex changesMutex;
std::vector<FileChange> changes;  // guarded by changesMutex

void record(FileChange change) {
    std::lock_guard guard(changesMutex);
    changes.push_back(std::move(change));
}

// A file whose successful changes are recorded; the change is recorded under
// the same lock that orders it among the other files' changes. Its copies
// keep File's own form, through the buffer and this file's writeAt, so that
// every byte a copy writes is recorded as the write it is.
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
        if (*put > 0) {
            record({FileChange::Kind::write, path_, offset, {bytes, bytes + *put}});
        }
        return written;
    }

    bool size(std::uint64_t* size) override { return file_->size(size); }

    bool identity(FileIdentity* identity) override { return file_->identity(identity); }

    bool setEndOfFile(std::uint64_t size) override {
        if (!file_->setEndOfFile(size)) return false;
        record({FileChange::Kind::resize, path_, size, {}});
        return true;
    }

    bool allocate(std::uint64_t size) override {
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
        if (!file_->sync()) return false;
        record({FileChange::Kind::sync, path_, 0, {}});
        return true;
    }

private:
    std::string path_;
    std::unique_ptr<File> file_;
};

void applyWrite(std::vector<unsigned char>& content, const FileChange& change, std::size_t length) {
    const std::size_t end = change.offset + length;
    if (content.size() < end) content.resize(end);
    std::copy_n(change.bytes.begin(), length, content.begin() + change.offset);
}

void apply(FileContents& files, const FileChange& change, std::size_t writeLength) {
    auto& file = files[change.path];
    switch (change.kind) {
        case FileChange::Kind::write:
            if (!file) file.emplace();
            applyWrite(*file, change, writeLength);
            break;
        case FileChange::Kind::resize:
            if (!file) file.emplace();
            file->resize(change.offset);
            break;
        case FileChange::Kind::sync:
            break;
        case FileChange::Kind::remove:
            file.reset();
            break;
    }
}

}  // namespace

void startRecordingChanges() {
    std::lock_guard guard(changesMutex);
    changes.clear();
    recording = true;
}

std::vector<FileChange> stopRecordingChanges() {
    std::lock_guard guard(changesMutex);
    recording = false;
    return std::exchange(changes, {});
}

std::unique_ptr<File> recordedIfRecording(const char* path, bool created,
                                          std::unique_ptr<File> file) {
    if (!recording.load()) return file;
    if (created) record({FileChange::Kind::resize, path, 0, {}});
    return std::make_unique<RecordingFile>(path, std::move(file));
}

void recordDeletion(const char* path) {
    if (recording.load()) record({FileChange::Kind::remove, path, 0, {}});
}

FileContents filesAfterCrash(const FileContents& before, std::span<const FileChange> changes,
                             std::size_t count, CrashKind kind) {
    FileContents files = before;
    for (std::size_t i = 0; i < count && i < changes.size(); ++i) {
        const FileChange& change = changes[i];
        const bool torn = kind == CrashKind::powerLoss && i + 1 == count;
        apply(files, change, torn ? change.bytes.size() / 2 : change.bytes.size());
    }
    return files;
}

}  // namespace tl2::platform
