// The files that create and add take as entries, with the names they get: a
// FILE is named after its file name; a folder is taken recursively, as tar
// and zip take one, and each file in it is named after its path inside the
// folder, with '/' between the parts ("maps/forest.map"), the name that
// extract gives the file back.
#pragma once

#include <string>
#include <vector>

namespace tl2arc {

struct InputFile {
    std::string path;  // as the file system is given it
    std::string name;  // the entry name's bytes
};

// Throws ToolError naming the input for a path that is missing or neither a
// file nor a folder, for "-" (standard input has no name to give the entry)
// and for a name longer than an entry name. A file found inside a folder
// that is the archive itself is passed over, as tar passes it over.
std::vector<InputFile> collectInputs(const std::vector<std::string>& paths,
                                     const std::string& archive);

}  // namespace tl2arc
