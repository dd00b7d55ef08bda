/*
 * Carries out the fixture's file operations in two separate ways. Opens go through File::open, the
 * code under test, with openShared and openExclusive fixing the access and sharing; whole contents
 * go through standard streams, so that checks on content do not depend on that code.
 */
#include "test_files.h"

#include <fstream>
#include <iterator>

namespace tl2::platform::test {

std::unique_ptr<File> openFile(const std::string& path, Access access, Share share,
                               Disposition disposition, OpenError* error) {
    return File::open(path.c_str(), access, share, disposition, error);
}

std::unique_ptr<File> openShared(const std::string& path) {
    return openFile(path, Access::read, Share::read);
}

std::unique_ptr<File> openExclusive(const std::string& path) {
    return openFile(path, Access::readWrite, Share::none);
}

// A failed assertion leaves only this helper, which must return void for it; the calling test
// carries on, marked as failed.
void writeWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

std::string readWholeFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tl2::platform::test
