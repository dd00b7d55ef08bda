/*
 * Puts a pipe in place of standard output's descriptor and later switches back. The constructor
 * saves the old descriptor, and drain or the destructor restores it; -1 marks what is already
 * closed, so repeating either step does nothing. A pipe holds a limited amount, so a writer that
 * fills it waits until someone reads.
 */
#include <gtest/gtest.h>
#include <tl2/standard_output_pipe.h>
#include <unistd.h>

#include <cstdio>

namespace tl2::test {
namespace {

int descriptor(std::intptr_t value) {
    return static_cast<int>(value);
}

}  // namespace

StandardOutputPipe::StandardOutputPipe() {
    // Text buffered earlier belongs to the old output, not in the pipe.
    std::fflush(stdout);
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe(ends), 0);
    reader_ = ends[0];
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
}

StandardOutputPipe::~StandardOutputPipe() {
    restore();
    closeReader();
}

std::string StandardOutputPipe::read(std::uint32_t count) {
    std::string bytes(count, '\0');
    const ssize_t got = ::read(descriptor(reader_), bytes.data(), count);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

std::string StandardOutputPipe::drain() {
    // Without this the loop would wait forever, since end of file needs the writing end closed.
    restore();
    std::string all;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(descriptor(reader_), chunk, sizeof chunk)) > 0) {
        all.append(chunk, static_cast<std::size_t>(got));
    }
    return all;
}

void StandardOutputPipe::closeReader() {
    if (reader_ >= 0) ::close(descriptor(reader_));
    reader_ = -1;
}

// Standard output's descriptor is the pipe's only writing end.
void StandardOutputPipe::restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(descriptor(saved_), STDOUT_FILENO);
    ::close(descriptor(saved_));
    saved_ = -1;
}

}  // namespace tl2::test
