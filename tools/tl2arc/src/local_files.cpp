/*
 * Reads and writes whole files in binary mode, so line ends stay as they are, and turns failures
 * into a ToolError with a likely reason.
 */
#include "local_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tool_error.h"

namespace tl2arc {
std::string whyUnreadable(const std::string& path) {
    std::error_code error;
    // The error_code form keeps status from throwing; a failure shows in the status it returns.
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return "no such file";
    if (std::filesystem::is_directory(status)) return "is a folder, not a file";
    return "cannot open the file (no permission to read it, or in use)";
}

std::string readLocalFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A folder opens as a stream on some systems and fails at the first read.
    if (!in || std::filesystem::is_directory(path)) throw ToolError(path, whyUnreadable(path));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ToolError(path, "cannot read the file (a fault of the disk?)");
    return bytes;
}

void writeLocalFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Tested only after close, which flushes what is still buffered: a full disk may show no
    // sooner. The one test also covers a failed open or write.
    if (!out)
        throw ToolError(path, "cannot write the file (the folder missing, read-only or full?)");
}

}  // namespace tl2arc
