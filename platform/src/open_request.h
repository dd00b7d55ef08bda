// An open that has passed the checks both forms share (file_open.cpp), as
// File::open hands it to the platform's form to ask the system.
#pragma once

#include <memory>

#include "tl2/platform/file.h"

namespace tl2::platform {

struct OpenRequest {
    const char* path;  // not null
    Access access;
    Share share;
    Disposition disposition;
    AccessPattern pattern;

    // An existing file is emptied, or a new one made.
    bool creates() const { return disposition == Disposition::createAlways; }
};

// The file the system opened, or null with why in error, which stays
// OpenError::other where the system says nothing more telling.
std::unique_ptr<File> openSystemFile(const OpenRequest& request, OpenError& error);

}  // namespace tl2::platform
