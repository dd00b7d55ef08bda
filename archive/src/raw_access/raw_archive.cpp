#include <tl2/raw_access.h>

#include "format/header_index_reader.h"
#include "format/index_validation.h"

namespace tl2::raw {

RawRead readRawArchive(platform::File& file, RawArchive* archive) {
    ArchiveStart start;
    FirstProblem problem;
    const StartRead read = readArchiveStart(file, start, problem);
    *archive = RawArchive{start.fileSize, start.headerBytes, start.header, start.indexReadable, {}};
    if (read == StartRead::sizeUnreadable) return RawRead::sizeUnknown;
    if (read == StartRead::headerUnreadable) return RawRead::unreadable;
    // Every record as it lies in the file, held to no rule: checkStructure
    // reports what breaks them.
    if (archive->indexReadable &&
        !readIndex(file, start, start.recordCount, archive->records, nullptr)) {
        return RawRead::unreadable;
    }
    return RawRead::read;
}

void checkStructure(const RawArchive& archive, StructureSink& sink) {
    const HeaderBytes* header = archive.headerBytes ? &*archive.headerBytes : nullptr;
    if (checkHeader(header, archive.fileSize, sink)) {
        checkRunsInsideDataRegion(archive.records, 0, archive.header.indexOffset, sink);
        checkEditingRules(archive.records, sink);
    }
}

}  // namespace tl2::raw
