// The order of each interface's operations is its binary interface: programs
// built against it call through these table slots. The compilers of both
// builds follow the Itanium C++ ABI, where a pointer to a virtual member
// function holds 1 + the byte offset of its slot, so the slot each operation
// got can be read back and held to the order.
#include <gtest/gtest.h>
#include <tl2/archive.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tl2 {
namespace {

// Objects are destroyed through drop only: no destructor takes a slot.
static_assert(!std::has_virtual_destructor_v<ArchiveSystem>);
static_assert(!std::has_virtual_destructor_v<Archive>);
static_assert(!std::has_virtual_destructor_v<IndexIterator>);
static_assert(!std::has_virtual_destructor_v<EntryReader>);
static_assert(!std::has_virtual_destructor_v<EntryWriter>);
static_assert(!std::has_virtual_destructor_v<CompressionHandler>);
static_assert(!std::has_virtual_destructor_v<EncryptionHandler>);

using Slots = std::vector<std::pair<std::string, long>>;

// Reads the table slot out of a member pointer's first word. A word of 1 is offset 0, slot 0; a
// word of 17 is offset 16, which at 8 bytes a slot is slot 2.
template <class Member>
long slotOf(Member member) {
    // The ABI's member pointer is two words, the function part and an adjustment of the object
    // pointer; a different size would make the copy below meaningless.
    static_assert(sizeof(Member) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t words[2];
    // The language has no cast from a member pointer to an integer, so the bytes are copied out.
    std::memcpy(words, &member, sizeof words);
    // A non-virtual member is held as its plain function address, which is even, so the low bit
    // tells the two kinds apart.
    if ((words[0] & 1) == 0) {
        return -1;  // not virtual
    }
    return static_cast<long>((words[0] - 1) / sizeof(void*));
}

// The names in slot order, each slot taken exactly once.
std::vector<std::string> inSlotOrder(const Slots& slots) {
    // As many places as operations: when each slot is in range and none is taken twice, no place
    // can stay empty. An empty name therefore means a free slot.
    std::vector<std::string> names(slots.size());
    for (const auto& [name, slot] : slots) {
        // Covers the -1 of a non-virtual member, a slot beyond the list, as when an unlisted
        // operation pushes the others back, and a slot taken twice. The single message returned
        // differs from the expected names, so the comparison fails and prints the operation and
        // its slot.
        if (slot < 0 || slot >= static_cast<long>(slots.size()) || !names[slot].empty()) {
            return {"slot of " + name + " is " + std::to_string(slot)};
        }
        names[slot] = name;
    }
    return names;
}

// Takes the name and the member from the same token, so the two cannot drift apart. It fits only
// names that are not overloaded, since the address of an overloaded one is ambiguous.
#define SLOT(Class, op) \
    { #op, slotOf(&Class::op) }

TEST(InterfaceLayout, EveryOperationSitsInItsSlot) {
#if !defined(__GNUC__) || !defined(__x86_64__)
    // Leaves the test at once, so no slot is read where member pointers may be laid out
    // differently.
    GTEST_SKIP() << "reads member pointers as the Itanium ABI on x86-64 lays them out";
#endif
    using A = Archive;
    // The order of this list does not matter, because each name is placed by the slot read from
    // its pointer. The overloads of createEntry and compress need a cast to pick one signature,
    // and a label of their own to tell them apart in the result.
    const Slots archive = {
        SLOT(A, hold),
        SLOT(A, drop),
        SLOT(A, getRevision),
        SLOT(A, getFlags),
        SLOT(A, getApplicationID),
        SLOT(A, createIndexIterator),
        SLOT(A, openEntry),
        SLOT(A, getBaseRevision),
        {"createEntry(6)",
         slotOf(static_cast<bool (A::*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                        std::uint32_t, std::uint32_t)>(&A::createEntry))},
        {"createEntry(5)",
         slotOf(static_cast<bool (A::*)(std::uint32_t, const char*, std::uint32_t, std::uint32_t,
                                        EntryWriter**)>(&A::createEntry))},
        SLOT(A, setFlags),
        SLOT(A, setApplicationID),
        SLOT(A, setRevision),
        SLOT(A, flush),
        {"compress()", slotOf(static_cast<bool (A::*)()>(&A::compress))},
        SLOT(A, setBaseRevision),
        SLOT(A, deleteEntry),
        {"compress(callback)",
         slotOf(static_cast<bool (A::*)(CompressCallback, void*)>(&A::compress))},
    };
    // This written-out list is what fixes the layout: hold is slot 0 and compress(callback) slot
    // 17. Moving an operation in the interface breaks programs already built, so a mismatch here
    // calls for restoring the declaration order, not for editing the list.
    EXPECT_EQ(inSlotOrder(archive),
              (std::vector<std::string>{
                  "hold", "drop", "getRevision", "getFlags", "getApplicationID",
                  "createIndexIterator", "openEntry", "getBaseRevision", "createEntry(6)",
                  "createEntry(5)", "setFlags", "setApplicationID", "setRevision", "flush",
                  "compress()", "setBaseRevision", "deleteEntry", "compress(callback)"}));

    using S = ArchiveSystem;
    // The second forms of the edit calls sit at slots 9 and 10, behind setLanguage, and not beside
    // openEdit and createEdit at 2 and 3.
    EXPECT_EQ(
        inSlotOrder({SLOT(S, hold), SLOT(S, drop), SLOT(S, openEdit), SLOT(S, createEdit),
                     SLOT(S, openRead), SLOT(S, openPatch), SLOT(S, setCompressionHandler),
                     SLOT(S, setEncryptionHandler), SLOT(S, setLanguage), SLOT(S, openEdit2),
                     SLOT(S, createEdit2)}),
        (std::vector<std::string>{"hold", "drop", "openEdit", "createEdit", "openRead", "openPatch",
                                  "setCompressionHandler", "setEncryptionHandler", "setLanguage",
                                  "openEdit2", "createEdit2"}));

    using I = IndexIterator;
    EXPECT_EQ(inSlotOrder({SLOT(I, hold), SLOT(I, drop), SLOT(I, move), SLOT(I, bof), SLOT(I, eof),
                           SLOT(I, getName), SLOT(I, getType), SLOT(I, getCompression),
                           SLOT(I, getEncryption), SLOT(I, getSize), SLOT(I, getTimestamp),
                           SLOT(I, getLanguage), SLOT(I, open), SLOT(I, lock), SLOT(I, unlock)}),
              (std::vector<std::string>{"hold", "drop", "move", "bof", "eof", "getName", "getType",
                                        "getCompression", "getEncryption", "getSize",
                                        "getTimestamp", "getLanguage", "open", "lock", "unlock"}));

    using R = EntryReader;
    EXPECT_EQ(
        inSlotOrder({SLOT(R, hold), SLOT(R, drop), SLOT(R, read), SLOT(R, seek), SLOT(R, tell)}),
        (std::vector<std::string>{"hold", "drop", "read", "seek", "tell"}));

    using W = EntryWriter;
    // The writer's table is not the reader's with more at the end: write takes slot 4, where the
    // reader has tell, and the writer's tell is slot 5. A writer therefore cannot be called
    // through the reader's table.
    EXPECT_EQ(inSlotOrder({SLOT(W, hold), SLOT(W, drop), SLOT(W, read), SLOT(W, seek),
                           SLOT(W, write), SLOT(W, tell), SLOT(W, setTimestamp)}),
              (std::vector<std::string>{"hold", "drop", "read", "seek", "write", "tell",
                                        "setTimestamp"}));

    using C = CompressionHandler;
    EXPECT_EQ(inSlotOrder({SLOT(C, hold), SLOT(C, drop), SLOT(C, wrapWriter), SLOT(C, wrapReader)}),
              (std::vector<std::string>{"hold", "drop", "wrapWriter", "wrapReader"}));

    using E = EncryptionHandler;
    // As in the other six interfaces, hold and drop are slots 0 and 1.
    EXPECT_EQ(inSlotOrder({SLOT(E, hold), SLOT(E, drop)}),
              (std::vector<std::string>{"hold", "drop"}));
}

}  // namespace
}  // namespace tl2
