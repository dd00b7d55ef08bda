// Files on POSIX systems. Windows sharing is emulated with flock, which
// belongs to the open file description: a read-shared read-only open takes a
// shared flock, every other open an exclusive one, so opens conflict as they
// do on Windows, within one process and across processes. Byte-range locks
// are open file description locks plus this process's table of held ranges.
// Both kinds of lock are advisory, and they need a local file system (on NFS
// flock is emulated with the same locks as byte ranges and would collide).
#include "tl2/platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "../open_request.h"
#include "range_lock_table.h"
#include "tl2/platform/fault_injection.h"
#include "write_behind.h"

namespace tl2::platform {
namespace {

using posix::ByteRange;
using posix::RangeLockTable;

constexpr std::uint64_t maxOffset = std::numeric_limits<off_t>::max();

OpenError openErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return OpenError::notFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return OpenError::accessDenied;
        case EWOULDBLOCK:
            return OpenError::sharingViolation;
        default:
            return OpenError::other;
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Calls call again for as long as a signal interrupts it; its last result.
template <class Call>
int retryingInterrupts(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

int openRetrying(const char* path, int flags) {
    return retryingInterrupts([&] { return ::open(path, flags, 0666); });
}

class PosixFile final : public File {
public:
    PosixFile(int fd, bool writable, FileIdentity identity)
        : fd_(fd), writable_(writable), identity_(identity) {}

    ~PosixFile() override { close(); }

    // Closing also releases the descriptor's locks. A closed descriptor is -1,
    // on which every later call fails.
    bool close() override {
        if (fd_ < 0) return false;
        int result = 0;
        RangeLockTable::instance().forgetOwner(identity_, this,
                                               [&] { result = ::close(std::exchange(fd_, -1)); });
        // After EINTR the descriptor is gone on Linux; only a real error counts.
        return result == 0 || errno == EINTR;
    }

    bool readAt(std::uint64_t offset, void* buffer, std::uint32_t count,
                std::uint32_t* got) override {
        *got = 0;
        if (shouldFail(FaultPoint::read) || offset > maxOffset) return false;
        auto* bytes = static_cast<char*>(buffer);
        while (*got < count) {
            const ssize_t n =
                ::pread(fd_, bytes + *got, count - *got, static_cast<off_t>(offset + *got));
            if (n == 0) break;  // the end of the file
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            *got += static_cast<std::uint32_t>(n);
        }
        return true;
    }

    bool writeAt(std::uint64_t offset, const void* buffer, std::uint32_t count,
                 std::uint32_t* put) override {
        *put = 0;
        if (shouldFail(FaultPoint::write) || offset > maxOffset) return false;
        const bool partial = shouldFail(FaultPoint::partialWrite);
        const std::uint32_t goal = partial ? count / 2 : count;
        const auto* bytes = static_cast<const char*>(buffer);
        while (*put < goal) {
            const ssize_t n =
                ::pwrite(fd_, bytes + *put, goal - *put, static_cast<off_t>(offset + *put));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            *put += static_cast<std::uint32_t>(n);
        }
        writeBehind_.wrote(fd_, offset, *put);
        return !partial;
    }

    // The kernel copies between the descriptors (copy_file_range) without the
    // bytes passing through this process; where it cannot (another file
    // system, a kernel or file system without it, a source of another kind,
    // or overlapping ranges of one file with a gap smaller than the buffer),
    // the rest goes through the buffer. Overlapping ranges of one file go
    // over in pieces no larger than the gap, which never overlap.
    bool copyFrom(File& source, std::uint64_t sourceOffset, std::uint64_t offset,
                  std::uint64_t count, std::span<unsigned char> buffer,
                  std::uint64_t* copied) override {
        *copied = 0;
        auto* from = dynamic_cast<PosixFile*>(&source);
        const std::uint64_t piece =
            from == nullptr ? 0 : kernelPiece(*from, sourceOffset, offset, count, buffer.size());
        if (piece == 0) return File::copyFrom(source, sourceOffset, offset, count, buffer, copied);
        while (*copied < count) {
            if (shouldFail(FaultPoint::read) || shouldFail(FaultPoint::write)) return false;
            const bool partial = shouldFail(FaultPoint::partialWrite);
            const std::uint64_t length = std::min(count - *copied, piece);
            auto in = static_cast<off_t>(sourceOffset + *copied);
            auto out = static_cast<off_t>(offset + *copied);
            const ssize_t n =
                ::copy_file_range(from->fd_, &in, fd_, &out, partial ? length / 2 : length, 0);
            if (n >= 0 && partial) {
                writeBehind_.wrote(fd_, offset + *copied, static_cast<std::uint64_t>(n));
                *copied += static_cast<std::uint64_t>(n);
                return false;
            }
            if (n > 0) {
                writeBehind_.wrote(fd_, offset + *copied, static_cast<std::uint64_t>(n));
                *copied += static_cast<std::uint64_t>(n);
            } else if (n == 0) {
                return true;  // the source ended
            } else if (isKernelCopyRefused(errno)) {
                std::uint64_t rest = 0;
                const bool done = File::copyFrom(source, sourceOffset + *copied, offset + *copied,
                                                 count - *copied, buffer, &rest);
                *copied += rest;
                return done;
            } else if (errno != EINTR) {
                return false;
            }
        }
        return true;
    }

    bool size(std::uint64_t* size) override {
        struct stat status {};
        if (shouldFail(FaultPoint::size) || ::fstat(fd_, &status) != 0) return false;
        *size = static_cast<std::uint64_t>(status.st_size);
        return true;
    }

    // The device and inode that fstat gave at the open.
    bool identity(FileIdentity* identity) override {
        *identity = identity_;
        return true;
    }

    bool setEndOfFile(std::uint64_t size) override {
        if (shouldFail(FaultPoint::setEndOfFile) || size > maxOffset) return false;
        return truncateTo(size);
    }

    bool allocate(std::uint64_t size) override {
        if (shouldFail(FaultPoint::setEndOfFile) || size > maxOffset) return false;
        struct stat status {};
        if (::fstat(fd_, &status) != 0) return false;
        const auto current = static_cast<std::uint64_t>(status.st_size);
        if (size <= current) return truncateTo(size);
        const int reserved = retryingInterrupts([&] {
            return ::fallocate(fd_, 0, static_cast<off_t>(current),
                               static_cast<off_t>(size - current));
        });
        if (reserved == 0) return true;
        return (errno == EOPNOTSUPP || errno == ENOSYS) && truncateTo(size);
    }

    bool lockRange(std::uint64_t offset, std::uint64_t length) override {
        if (shouldFail(FaultPoint::lock) || !isLockableRange(offset, length)) return false;
        // A read-only descriptor can only take a shared lock; the table still
        // makes it exclusive within this process.
        const short type = writable_ ? F_WRLCK : F_RDLCK;
        const ByteRange range{offset, length};
        return RangeLockTable::instance().lock(identity_, this, range,
                                               [&] { return setKernelLock(type, range); });
    }

    bool unlockRange(std::uint64_t offset, std::uint64_t length) override {
        if (!isLockableRange(offset, length)) return false;
        const ByteRange range{offset, length};
        return RangeLockTable::instance().unlock(identity_, this, range,
                                                 [&] { return setKernelLock(F_UNLCK, range); });
    }

    bool sync() override {
        if (shouldFail(FaultPoint::sync)) return false;
        return retryingInterrupts([&] { return ::fsync(fd_); }) == 0;
    }

    void writeBehind() override { writeBehind_.start(); }

private:
    bool truncateTo(std::uint64_t size) {
        return retryingInterrupts([&] { return ::ftruncate(fd_, static_cast<off_t>(size)); }) == 0;
    }

    // The most one copy_file_range may carry from source to this file, or 0
    // where the copy must go through the buffer.
    std::uint64_t kernelPiece(const PosixFile& source, std::uint64_t sourceOffset,
                              std::uint64_t offset, std::uint64_t count,
                              std::size_t bufferSize) const {
        if (sourceOffset > maxOffset - count || offset > maxOffset - count || count > maxOffset) {
            return 0;
        }
        constexpr std::uint64_t largestKernelCopy = 1u << 30;
        if (source.identity_ != identity_) return largestKernelCopy;
        const std::uint64_t gap =
            sourceOffset > offset ? sourceOffset - offset : offset - sourceOffset;
        if (gap >= count) return largestKernelCopy;
        return offset < sourceOffset && gap >= bufferSize ? gap : 0;
    }

    // The errors by which copy_file_range says it cannot copy these files,
    // rather than that the files failed.
    static bool isKernelCopyRefused(int error) {
        return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
    }

    // A range must hold a byte and must not wrap. Its start must fit in an
    // off_t; a range reaching beyond (the whole-file lock) is locked to the
    // end of every possible file.
    static bool isLockableRange(std::uint64_t offset, std::uint64_t length) {
        return length != 0 && offset <= std::numeric_limits<std::uint64_t>::max() - length &&
               offset < maxOffset;
    }

    bool setKernelLock(short type, ByteRange range) const {
        struct flock request {};
        request.l_type = type;
        request.l_whence = SEEK_SET;
        request.l_start = static_cast<off_t>(range.offset);
        request.l_len = range.end() > maxOffset ? 0 : static_cast<off_t>(range.length);
        return ::fcntl(fd_, F_OFD_SETLK, &request) == 0;
    }

    int fd_;
    bool writable_;
    FileIdentity identity_;
    WriteBehind writeBehind_;
};

int openFlagsOf(Access access) {
    switch (access) {
        case Access::read:
            return O_RDONLY;
        case Access::write:
            return O_WRONLY;
        case Access::readWrite:
            break;
    }
    return O_RDWR;
}

}  // namespace

std::unique_ptr<File> openSystemFile(const OpenRequest& request, OpenError& error) {
    const bool writable = request.access != Access::read;
    const bool create = request.creates();
    // Never O_TRUNC: an existing file is emptied only once the sharing check passed.
    Descriptor fd(openRetrying(request.path,
                               O_CLOEXEC | openFlagsOf(request.access) | (create ? O_CREAT : 0)));
    if (fd.get() < 0) {
        error = openErrorFromErrno(errno);
        return nullptr;
    }

    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return nullptr;
    if (S_ISDIR(status.st_mode)) {  // Windows refuses to open a directory's data
        error = OpenError::accessDenied;
        return nullptr;
    }

    const bool sharedFlock = request.access == Access::read && request.share == Share::read;
    if (::flock(fd.get(), (sharedFlock ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        error = openErrorFromErrno(errno);
        return nullptr;
    }
    if (create && ::ftruncate(fd.get(), 0) != 0) return nullptr;
    if (request.pattern == AccessPattern::sequential) {
        ::posix_fadvise(fd.get(), 0, 0,
                        POSIX_FADV_SEQUENTIAL);  // a hint: its result does not matter
    }

    // The descriptor changes hands only once the object exists: a failing
    // allocation must not leave it open, holding its flock.
    auto file =
        std::make_unique<PosixFile>(fd.get(), writable, FileIdentity{status.st_dev, status.st_ino});
    fd.release();
    return file;
}

}  // namespace tl2::platform
