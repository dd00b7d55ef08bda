// A compression handler for tests. Its encoding XORs every byte with one key,
// so the stored bytes differ from the entry's while sizes and positions stay
// the same. It can also refuse to wrap, or throw, with or without dropping
// the raw stream first (which the contract does not allow, but a handler
// may do), so that the library's side of the reference rules shows.
#pragma once

#include <tl2/archive.h>

#include <string>

namespace tl2::test {

inline constexpr unsigned char xorKey = 0x5A;

std::string xorBytes(std::string data);

class XorCompressionHandler final : public CompressionHandler {
public:
    enum class Wrap { accept, refuse, raise, dropAndRefuse, dropAndRaise };

    // The handler lives on the test's stack: hold and drop only count.
    void hold() override { ++holds; }
    void drop() override { ++drops; }
    bool wrapWriter(EntryWriter* raw, EntryWriter** wrapped) override;
    bool wrapReader(EntryReader* raw, EntryReader** wrapped) override;

    Wrap writerWrap = Wrap::accept;
    Wrap readerWrap = Wrap::accept;
    int holds = 0;
    int drops = 0;

private:
    // Applies a refusing mode to raw; true when the mode accepts.
    template <class Stream>
    static bool accepts(Wrap mode, Stream* raw);
};

}  // namespace tl2::test
