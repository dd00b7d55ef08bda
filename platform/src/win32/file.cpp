// Files on Windows: CreateFileW on the path's system form with the access,
// sharing and disposition as asked, positioned ReadFile and WriteFile through
// an OVERLAPPED offset on a synchronous handle (from the file pointer where a
// sequential pass stands there already), and LockFile, which never waits.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "tl2/platform/file.h"

#include <windows.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "../open_request.h"
#include "system_path.h"
#include "tl2/platform/fault_injection.h"

namespace tl2::platform {
namespace {

DWORD low(std::uint64_t value) {
    return static_cast<DWORD>(value & 0xFFFFFFFFu);
}
DWORD high(std::uint64_t value) {
    return static_cast<DWORD>(value >> 32);
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = low(offset);
    position.OffsetHigh = high(offset);
    return position;
}

OpenError openErrorFrom(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return OpenError::notFound;
        case ERROR_ACCESS_DENIED:
            return OpenError::accessDenied;
        case ERROR_SHARING_VIOLATION:
            return OpenError::sharingViolation;
        default:
            return OpenError::other;
    }
}

// The same rule as on POSIX, so that both forms refuse the same requests.
bool isLockableRange(std::uint64_t offset, std::uint64_t length) {
    return length != 0 && offset <= std::numeric_limits<std::uint64_t>::max() - length;
}

// What one ReadFile or WriteFile call did; error is the call's last error.
struct Transfer {
    bool done = false;
    DWORD moved = 0;
    DWORD error = ERROR_SUCCESS;
};

// Where each transfer of a handle starts. A call that passes its offset
// costs several times one that goes on from the file pointer (under Wine
// most of all), so a file opened for a sequential pass remembers where its
// pointer stands and lets a transfer that starts there go without an
// offset. Its transfers take turns, so that no thread moves the pointer
// between another's look at it and its call.
class TransferPosition {
public:
    explicit TransferPosition(AccessPattern pattern)
        : followsPointer_(pattern == AccessPattern::sequential) {}

    // Runs call(overlapped) for a transfer at offset, overlapped
    // null where the file pointer stands at offset.
    template <class Call>
    Transfer run(std::uint64_t offset, Call call) {
        OVERLAPPED position = at(offset);
        if (!followsPointer_) return made(call(&position));
        const std::lock_guard<std::mutex> turn(mutex_);
        const bool fromPointer = pointer_ == offset;
        const Transfer transfer = made(call(fromPointer ? nullptr : &position));
        // After a failure, or a call with an offset, the pointer is not
        // relied on again.
        pointer_ = transfer.done && fromPointer ? offset + transfer.moved : unknown;
        return transfer;
    }

private:
    static constexpr std::uint64_t unknown = std::numeric_limits<std::uint64_t>::max();

    static Transfer made(Transfer transfer) {
        if (!transfer.done) transfer.error = GetLastError();
        return transfer;
    }

    const bool followsPointer_;
    std::mutex mutex_;
    std::uint64_t pointer_ = 0;  // a fresh handle's pointer is at the start
};

class Win32File final : public File {
public:
    Win32File(HANDLE handle, AccessPattern pattern) : handle_(handle), position_(pattern) {}
    ~Win32File() override { close(); }

    // Closing also releases the handle's locks. A closed handle is
    // INVALID_HANDLE_VALUE, on which every later call fails.
    bool close() override {
        if (handle_ == INVALID_HANDLE_VALUE) return false;
        return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
    }

    bool readAt(std::uint64_t offset, void* buffer, std::uint32_t count,
                std::uint32_t* got) override {
        *got = 0;
        if (shouldFail(FaultPoint::read)) return false;
        auto* bytes = static_cast<char*>(buffer);
        while (*got < count) {
            const Transfer read = position_.run(offset + *got, [&](OVERLAPPED* position) {
                Transfer transfer;
                transfer.done =
                    ReadFile(handle_, bytes + *got, count - *got, &transfer.moved, position) != 0;
                return transfer;
            });
            if (!read.done) return read.error == ERROR_HANDLE_EOF;
            if (read.moved == 0) break;  // the end of the file
            *got += read.moved;
        }
        return true;
    }

    bool writeAt(std::uint64_t offset, const void* buffer, std::uint32_t count,
                 std::uint32_t* put) override {
        *put = 0;
        if (shouldFail(FaultPoint::write)) return false;
        const bool partial = shouldFail(FaultPoint::partialWrite);
        const std::uint32_t goal = partial ? count / 2 : count;
        const auto* bytes = static_cast<const char*>(buffer);
        while (*put < goal) {
            const Transfer written = position_.run(offset + *put, [&](OVERLAPPED* position) {
                Transfer transfer;
                transfer.done =
                    WriteFile(handle_, bytes + *put, goal - *put, &transfer.moved, position) != 0;
                return transfer;
            });
            if (!written.done || written.moved == 0) return false;
            *put += written.moved;
        }
        return !partial;
    }

    bool size(std::uint64_t* size) override {
        LARGE_INTEGER length{};
        if (shouldFail(FaultPoint::size) || !GetFileSizeEx(handle_, &length)) return false;
        *size = static_cast<std::uint64_t>(length.QuadPart);
        return true;
    }

    bool identity(FileIdentity* identity) override {
        BY_HANDLE_FILE_INFORMATION information{};
        if (GetFileInformationByHandle(handle_, &information) == 0) return false;
        *identity = {information.dwVolumeSerialNumber,
                     std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
        return true;
    }

    // Through the handle's information rather than SetFilePointerEx and
    // SetEndOfFile, which would move the file pointer under other threads.
    bool setEndOfFile(std::uint64_t size) override {
        if (shouldFail(FaultPoint::setEndOfFile) ||
            size > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
            return false;
        }
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
        return SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end) != 0;
    }

    bool lockRange(std::uint64_t offset, std::uint64_t length) override {
        if (shouldFail(FaultPoint::lock) || !isLockableRange(offset, length)) return false;
        return LockFile(handle_, low(offset), high(offset), low(length), high(length)) != 0;
    }

    bool unlockRange(std::uint64_t offset, std::uint64_t length) override {
        if (!isLockableRange(offset, length)) return false;
        return UnlockFile(handle_, low(offset), high(offset), low(length), high(length)) != 0;
    }

    bool sync() override { return !shouldFail(FaultPoint::sync) && FlushFileBuffers(handle_) != 0; }

private:
    HANDLE handle_;
    TransferPosition position_;
};

DWORD desiredAccessOf(Access access) {
    switch (access) {
        case Access::read:
            return GENERIC_READ;
        case Access::write:
            return GENERIC_WRITE;
        case Access::readWrite:
            break;
    }
    return GENERIC_READ | GENERIC_WRITE;
}

}  // namespace

std::unique_ptr<File> openSystemFile(const OpenRequest& request, OpenError& error) {
    const DWORD shareMode = request.share == Share::read ? FILE_SHARE_READ : 0;
    const DWORD creation = request.creates() ? CREATE_ALWAYS : OPEN_EXISTING;
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL |
        (request.pattern == AccessPattern::sequential ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
    const SystemPath systemForm(request.path);
    if (systemForm.get() == nullptr) return nullptr;
    HANDLE handle = CreateFileW(systemForm.get(), desiredAccessOf(request.access), shareMode,
                                nullptr, creation, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = openErrorFrom(GetLastError());
        return nullptr;
    }
    // A failing allocation must not leave the handle open, keeping others out.
    try {
        return std::make_unique<Win32File>(handle, request.pattern);
    } catch (...) {
        CloseHandle(handle);
        throw;
    }
}

}  // namespace tl2::platform
