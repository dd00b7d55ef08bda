/*
 * Moves whole files between disk and byte strings in binary mode, so that no line ending is
 * translated, and reports stream failures as ToolError.
 */
#include "local_files.h"

#include <fstream>
#include <iterator>

#include "tool_error.h"

namespace tl2arc {

std::string readLocalFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(path, "cannot open the file");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ToolError(path, "cannot read the file");
    return bytes;
}

void writeLocalFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also sees a write error that shows only then.
    out.close();
    if (!out) throw ToolError(path, "cannot write the file");
}

}  // namespace tl2arc
