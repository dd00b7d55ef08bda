/*
 * Owns a writer until commit hands it over; an entry destroyed before that is abandoned when its
 * writer is the library's own.
 */
#include <tl2/new_entry.h>

#include <utility>

#include "base/interface_guard.h"
#include "entries/entry_writer.h"

namespace tl2 {
namespace {

// Null for a writer that a compression handler wrapped.
EntryWriterImpl* ownWriter(EntryWriter* writer) {
    return dynamic_cast<EntryWriterImpl*>(writer);
}

}  // namespace

NewEntry::~NewEntry() {
    if (writer_ == nullptr) return;
    if (EntryWriterImpl* own = ownWriter(writer_)) own->abandon();
    guardedVoid("drop", [this] { writer_->drop(); });
}

bool NewEntry::setTimestamp(std::uint64_t timestamp) {
    // Needs a writer still owned: after commit, writer_ is null.
    return writer_->setTimestamp(static_cast<std::uint32_t>(timestamp),
                                 static_cast<std::uint32_t>(timestamp >> 32));
}

bool NewEntry::commit() noexcept {
    // Emptied first, so the destructor finds null and does not drop the same reference again.
    EntryWriter* writer = std::exchange(writer_, nullptr);
    bool committed = false;
    guardedVoid("drop", [&] {
        EntryWriterImpl* own = ownWriter(writer);
        // A wrapped writer's drop returns no outcome, so true here means only that the call came
        // back.
        if (own == nullptr) {
            writer->drop();
            committed = true;
            return;
        }
        committed = own->release() == EntryWriterImpl::Release::committed;
    });
    return committed;
}

}  // namespace tl2
