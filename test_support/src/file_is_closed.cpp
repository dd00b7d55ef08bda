/*
 * Tells whether a file is unheld by trying an exclusive open; a missing file also gives false.
 */
#include <tl2/platform/file.h>
#include <tl2/test_support.h>

namespace tl2::test {

bool fileIsClosed(const std::string& path) {
    return platform::File::open(path.c_str(), platform::Access::readWrite, platform::Share::none,
                                platform::Disposition::openExisting) != nullptr;
}

}  // namespace tl2::test
