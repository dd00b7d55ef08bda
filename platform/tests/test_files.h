// What the platform tests share: a file in a fresh directory per test and
// short forms for opening it and for its whole content.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tl2/platform/file.h"
#include "tl2/test_support.h"

namespace tl2::platform::test {

std::unique_ptr<File> openFile(const std::string& path, Access access, Share share,
                               Disposition disposition = Disposition::openExisting,
                               OpenError* error = nullptr);

// Opens path as the archive library opens a file for reading.
std::unique_ptr<File> openShared(const std::string& path);

// Opens path as the archive library opens a file for editing.
std::unique_ptr<File> openExclusive(const std::string& path);

void writeWholeFile(const std::string& path, const std::string& content);
std::string readWholeFile(const std::string& path);

class FileTest : public testing::Test {
protected:
    tl2::test::TempDir dir;
    const std::string path = dir.file("data.bin");
};

}  // namespace tl2::platform::test
