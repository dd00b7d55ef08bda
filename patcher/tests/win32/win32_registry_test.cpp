// The registry seam over the registry of the Wine prefix that runs the tests.
#include "win32_registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "registry_case_cases.h"

namespace tl2::patcher {
namespace {

// A key under the current user that belongs to these tests alone: the fixture deletes it with
// everything below it.
constexpr char testKeyPath[] = "Software\\tl2-tests\\win32-registry";

// Gives each test an empty key and a raw handle to it, so that what Win32Registry writes can be
// checked, and what it reads prepared, by direct calls to Windows.
class Win32RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        // Removes what an interrupted run may have left. The result is ignored, since the key is
        // normally absent.
        RegDeleteTreeA(HKEY_CURRENT_USER, testKeyPath);
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, testKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }

    // Runs even when SetUp failed, with key_ then still null. The handle is closed first because a
    // deleted key lingers until its last handle is closed.
    void TearDown() override {
        RegCloseKey(key_);
        RegDeleteTreeA(HKEY_CURRENT_USER, testKeyPath);
    }

    // Stores exactly the bytes of data under the given type. A terminator is written only if the
    // caller includes it, which allows values that a text writer wouldn't produce.
    void setRaw(const char* name, DWORD type, const std::string& data) const {
        ASSERT_EQ(RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }

    Win32Registry registry_;
    HKEY key_ = nullptr;
};

TEST_F(Win32RegistryTest, OpensOnlyExistingKeys) {
    EXPECT_NE(registry_.openUserKey(testKeyPath, Registry::Access::read), nullptr);
    EXPECT_NE(registry_.openUserKey(testKeyPath, Registry::Access::setValue), nullptr);
    // The parent exists here, so a null result shows that opening neither creates the last key nor
    // falls back to the one above.
    EXPECT_EQ(registry_.openUserKey("Software\\tl2-tests\\missing", Registry::Access::read),
              nullptr);
}

TEST_F(Win32RegistryTest, WritesStringsWithTheirTerminatorAndReadsThemBack) {
    const auto key = registry_.openUserKey(testKeyPath, Registry::Access::setValue);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->writeText("Version", "2.0.2"));
    EXPECT_TRUE(key->writeText("", "default"));

    DWORD type = 0;
    char data[16] = {};
    // Goes in as the buffer's capacity and comes back as the number of bytes stored.
    DWORD size = sizeof data;
    ASSERT_EQ(
        RegQueryValueExA(key_, "Version", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Five characters and the NUL make six bytes. The explicit length keeps the NUL, which a
    // string built from the bare literal would drop.
    EXPECT_EQ(std::string(data, size), std::string("2.0.2\0", 6));

    const auto reader = registry_.openUserKey(testKeyPath, Registry::Access::read);
    std::string text;
    EXPECT_TRUE(reader->readText("", 50, &text));
    EXPECT_EQ(text, "default");
}

// The capacities are chosen at the edges: "deu" with its NUL is 4 bytes read with 4, and "2.0.1"
// without one is 5 read with 5. The 61 bytes of "long" exceed 50, so the read fails instead of
// returning a shortened text.
TEST_F(Win32RegistryTest, ReadsAnyDataAsTextUpToItsCapacity) {
    setRaw("plain", REG_SZ, std::string("deu\0", 4));
    setRaw("unterminated", REG_BINARY, "2.0.1");
    setRaw("inner NUL", REG_BINARY, std::string("de\0xx", 5));
    setRaw("long", REG_SZ, std::string(60, 'v') + '\0');
    const auto key = registry_.openUserKey(testKeyPath, Registry::Access::read);
    ASSERT_NE(key, nullptr);

    std::string text;
    EXPECT_TRUE(key->readText("plain", 4, &text));
    EXPECT_EQ(text, "deu");
    EXPECT_TRUE(key->readText("unterminated", 5, &text));
    EXPECT_EQ(text, "2.0.1");
    EXPECT_TRUE(key->readText("inner NUL", 100, &text));
    // The text ends at the first NUL, even though three more bytes are stored after "de".
    EXPECT_EQ(text, "de");
    EXPECT_FALSE(key->readText("long", 50, &text));
    EXPECT_FALSE(key->readText("missing", 50, &text));
}

// The shared table expects an empty key, which SetUp provides.
TEST_F(Win32RegistryTest, NamesThatDifferInCaseMeanTheSame) {
    test::expectNamesThatDifferInCaseToMeanTheSame(registry_, testKeyPath);
}

TEST_F(Win32RegistryTest, TellsWhetherAValueExists) {
    setRaw("path.install", REG_SZ, std::string("C:\\Games\0", 9));
    const auto key = registry_.openUserKey(testKeyPath, Registry::Access::read);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->hasValue("path.install"));
    EXPECT_FALSE(key->hasValue("lang"));
}

}  // namespace
}  // namespace tl2::patcher
