#include "input_files.h"

#include <fmt/format.h>
#include <tl2/platform/file.h>

#include <algorithm>
#include <filesystem>

#include "name_text.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

namespace fs = std::filesystem;

InputFile namedInput(const fs::path& path, const std::string& name) {
    if (name.size() > nameFieldSize) {
        throw ToolError(path.string(),
                        fmt::format("its entry name {} is {} bytes, longer than an entry name can "
                                    "be (16 bytes)",
                                    name, name.size()));
    }
    return {path.string(), name};
}

// The folder's files in the order of their names, so that an archive made
// twice from one folder is the same.
void collectFolder(const fs::path& folder, const std::string& archive,
                   std::vector<InputFile>& inputs) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink() && entry.is_directory()) {
            throw ToolError(entry.path().string(), "a link to a folder, which is not followed");
        }
        if (entry.is_directory()) continue;
        if (!entry.is_regular_file()) {
            throw ToolError(entry.path().string(), "neither a file nor a folder");
        }
        // As tar does, the archive being written is not taken into itself.
        if (!tl2::platform::sameFile(entry.path().string().c_str(), archive.c_str())) {
            files.push_back(entry.path().lexically_relative(folder));
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& relative : files) {
        inputs.push_back(namedInput(folder / relative, relative.generic_string()));
    }
}

void collectInput(const std::string& path, const std::string& archive,
                  std::vector<InputFile>& inputs) {
    if (path == "-") {
        throw ToolError(path,
                        "standard input has no file name to name an entry: use tl2arc add "
                        "ARCHIVE - --name NAME (./- is a file named -)");
    }
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) {
        collectFolder(path, archive, inputs);
    } else if (fs::is_regular_file(status)) {
        inputs.push_back(namedInput(path, fs::path(path).filename().string()));
    } else if (!fs::exists(status)) {
        throw ToolError(path, "no such file or folder");
    } else {
        throw ToolError(path, "neither a file nor a folder");
    }
}

}  // namespace

std::vector<InputFile> collectInputs(const std::vector<std::string>& paths,
                                     const std::string& archive) {
    std::vector<InputFile> inputs;
    for (const std::string& path : paths) {
        try {
            collectInput(path, archive, inputs);
        } catch (const fs::filesystem_error& error) {
            throw ToolError(error.path1().string(),
                            "cannot read the folder: " + error.code().message());
        }
    }
    return inputs;
}

}  // namespace tl2arc
