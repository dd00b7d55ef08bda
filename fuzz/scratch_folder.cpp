#include "scratch_folder.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_target.h"

namespace tl2::fuzz {
namespace {

namespace fs = std::filesystem;

// A folder in memory where the system has one: each input writes, syncs and
// deletes files several times, and on a disk the syncs alone would cost more
// than the rest of the run.
fs::path scratchParent() {
    std::error_code ignored;
    const fs::path memory = "/dev/shm";
    return fs::is_directory(memory, ignored) ? memory : fs::temp_directory_path();
}

class ScratchFolder {
public:
    ScratchFolder() : path_(scratchParent() / ("tl2-fuzz-" + std::to_string(getpid()))) {
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

std::string scratchPath(const char* name) {
    static const ScratchFolder folder;
    return (folder.path() / name).string();
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    fuzzCheck(out.good(), "a scratch file can be written");
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    fuzzCheck(in.good(), "a scratch file can be read");
    Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fuzzCheck(in.good(), "a scratch file is read whole");
    return bytes;
}

}  // namespace tl2::fuzz
