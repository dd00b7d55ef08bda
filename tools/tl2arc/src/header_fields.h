// The header fields that an author sets, read from and written to an archive
// through the library.
#pragma once

#include <tl2/archive.h>

#include <string>

#include "manifest.h"

namespace tl2arc {

// Fills revision, flags, application ID and base revision of manifest.
void readHeaderFields(tl2::Archive& archive, const std::string& path, Manifest& manifest);

void writeHeaderFields(tl2::Archive& archive, const std::string& path, const Manifest& manifest);

}  // namespace tl2arc
