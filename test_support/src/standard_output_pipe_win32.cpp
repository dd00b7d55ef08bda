#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <tl2/standard_output_pipe.h>
#include <windows.h>

#include <cstdio>

namespace tl2::test {
namespace {

HANDLE handle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

std::intptr_t value(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

}  // namespace

StandardOutputPipe::StandardOutputPipe() : saved_(value(GetStdHandle(STD_OUTPUT_HANDLE))) {
    std::fflush(stdout);
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    EXPECT_TRUE(CreatePipe(&reader, &writer, nullptr, 65536));
    reader_ = value(reader);
    writer_ = value(writer);
    SetStdHandle(STD_OUTPUT_HANDLE, writer);
}

StandardOutputPipe::~StandardOutputPipe() {
    restore();
    closeReader();
}

std::string StandardOutputPipe::read(std::uint32_t count) {
    std::string bytes(count, '\0');
    DWORD got = 0;
    ReadFile(handle(reader_), bytes.data(), count, &got, nullptr);
    bytes.resize(got);
    return bytes;
}

std::string StandardOutputPipe::drain() {
    restore();
    std::string all;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(handle(reader_), chunk, sizeof chunk, &got, nullptr) && got > 0) {
        all.append(chunk, got);
    }
    return all;
}

void StandardOutputPipe::closeReader() {
    if (reader_ != -1) CloseHandle(handle(reader_));
    reader_ = -1;
}

// The pipe's writing end closes with the redirection, so that a drain ends.
void StandardOutputPipe::restore() {
    if (writer_ == -1) return;
    SetStdHandle(STD_OUTPUT_HANDLE, handle(saved_));
    CloseHandle(handle(writer_));
    writer_ = -1;
}

}  // namespace tl2::test
