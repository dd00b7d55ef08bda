#include "entries/append_run.h"

#include <algorithm>

#include "base/exact_io.h"
#include "entries/entry_commit.h"
#include "entries/writer_blocks.h"
#include "file/archive_file.h"

namespace tl2 {

AppendRun::AppendRun(ArchiveFile& archive, std::uint64_t from)
    : archive_(archive), headerLock_(archive), indexLock_(archive), buffer_(copyBufferSize) {
    if (!buffer_ || !archive_.readHeader(onDisk_) || !hasArchiveMagic(onDisk_)) {
        return;
    }
    // As for a single commit: after a failed header write the in-memory
    // offset is ahead of the one on disk. The header is written again only
    // once an entry moved it.
    end_ =
        std::max({decodeHeader(onDisk_.data()).indexOffset, archive_.header().indexOffset, from});
    headerEnd_ = end_;
    archive_.setAppendRun(this);
    started_ = true;
}

AppendRun::~AppendRun() {
    if (!started_) {
        return;
    }
    if (!failed_ && !writeGathered()) {
        archive_.noteLostEntry();
    }
    archive_.setAppendRun(nullptr);
}

bool AppendRun::commit(const IndexRecord& entry, const WriterBlocks& blocks) {
    if (failed_) {
        archive_.noteLostEntry();
        return false;
    }
    // The record's slot first, as for a single commit; a throw changes nothing.
    const ArchiveIndex::Slot slot =
        archive_.index().reserveSlot(entry.name, entry.type, entry.languageKey);
    if (entry.size > buffer_.size() - gathered_ && !writeGathered()) {
        archive_.noteLostEntry();
        return false;
    }
    const std::uint64_t start = end_;
    if (entry.size > buffer_.size()) {
        // Nothing is gathered now: a failure here leaves no record pointing
        // at unwritten bytes, just as for a single commit.
        if (!writeBlocksAt(archive_, start, blocks, entry.size)) {
            archive_.noteLostEntry();
            return false;
        }
    } else {
        if (gathered_ == 0) {
            gatheredAt_ = start;
        }
        blocks.copyOut(0, buffer_.data() + gathered_, entry.size);
        gathered_ += entry.size;
    }
    end_ = start + entry.size;
    enterRecord(archive_, slot, entry, start);
    return true;
}

bool AppendRun::finish() {
    return !failed_ && writeGathered();
}

bool AppendRun::writeGathered() {
    if (gathered_ > 0) {
        if (!archive_.writeAt(gatheredAt_, buffer_.data(), gathered_)) {
            // Records of this run point into what did not arrive.
            failed_ = true;
            archive_.refuseFlushes();
            return false;
        }
        gathered_ = 0;
    }
    if (headerEnd_ == end_) {
        return true;
    }
    if (!moveHeaderOnDisk(archive_, onDisk_, end_)) {
        return false;
    }
    headerEnd_ = end_;
    return true;
}

}  // namespace tl2
