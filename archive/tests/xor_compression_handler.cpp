/*
 * Wraps an archive's raw entry streams so that bytes are XORed on their way through. The handler
 * first lets its configured mode decide whether to accept, then hands out a stream that forwards
 * calls to the raw one. XOR undoes itself, so reading and writing share one routine, and because
 * the key does not depend on position, a read after a seek decodes correctly.
 */
#include "xor_compression_handler.h"

#include <stdexcept>
#include <vector>

namespace tl2::test {
namespace {

void xorInPlace(void* data, std::uint32_t count) {
    auto* bytes = static_cast<unsigned char*>(data);
    for (std::uint32_t i = 0; i < count; ++i) {
        bytes[i] ^= xorKey;
    }
}

// A handler's stream: owns the raw stream's first reference and drops it when
// it goes itself.
template <class Interface>
class XorStream : public Interface {
public:
    explicit XorStream(Interface* raw) : raw_(raw) {}
    void hold() override { ++references_; }
    void drop() override {
        // The count starts at 1 for whoever receives the wrapper; the last drop releases the raw
        // stream before the wrapper deletes itself.
        if (--references_ == 0) {
            raw_->drop();
            delete this;
        }
    }
    bool read(std::uint32_t count, void* buffer, std::uint32_t* got) override {
        if (!raw_->read(count, buffer, got)) {
            return false;
        }
        // Only the bytes actually delivered are decoded; the rest of the buffer stays untouched.
        xorInPlace(buffer, *got);
        return true;
    }
    bool seek(std::int32_t offset, std::uint32_t origin) override {
        return raw_->seek(offset, origin);
    }
    bool tell(std::uint32_t* position) override { return raw_->tell(position); }

protected:
    // Protected, so that outside code has to end a stream through drop.
    virtual ~XorStream() = default;
    Interface* raw_;

private:
    int references_ = 1;
};

class XorWriter final : public XorStream<EntryWriter> {
public:
    using XorStream::XorStream;
    bool write(std::uint32_t count, const void* buffer, std::uint32_t* written) override {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        // Encodes a copy, since the caller's buffer is const and must keep its plain bytes.
        std::vector<unsigned char> encoded(bytes, bytes + count);
        xorInPlace(encoded.data(), count);
        return raw_->write(count, encoded.data(), written);
    }
    bool setTimestamp(std::uint32_t low, std::uint32_t high) override {
        return raw_->setTimestamp(low, high);
    }
};

using XorReader = XorStream<EntryReader>;

}  // namespace

std::string xorBytes(std::string data) {
    xorInPlace(data.data(), static_cast<std::uint32_t>(data.size()));
    return data;
}

template <class Stream>
bool XorCompressionHandler::accepts(Wrap mode, Stream* raw) {
    // The drop comes before the throw, so dropAndRaise does both. On a refusal or a throw the wrap
    // methods never reach the assignment to wrapped.
    if (mode == Wrap::dropAndRefuse || mode == Wrap::dropAndRaise) {
        raw->drop();
    }
    if (mode == Wrap::raise || mode == Wrap::dropAndRaise) {
        throw std::runtime_error("the handler fails");
    }
    return mode == Wrap::accept;
}

bool XorCompressionHandler::wrapWriter(EntryWriter* raw, EntryWriter** wrapped) {
    if (!accepts(writerWrap, raw)) {
        return false;
    }
    *wrapped = new XorWriter(raw);
    return true;
}

bool XorCompressionHandler::wrapReader(EntryReader* raw, EntryReader** wrapped) {
    if (!accepts(readerWrap, raw)) {
        return false;
    }
    *wrapped = new XorReader(raw);
    return true;
}

}  // namespace tl2::test
