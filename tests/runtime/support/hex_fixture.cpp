/*
 * Reads a text file of hexadecimal digits and returns the bytes it spells, skipping other
 * characters.
 */
#include "runtime/support/hex_fixture.h"
#include "halvo_test_paths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

namespace vesk::runtime::testing {

std::vector<std::uint8_t> hexFixture(std::string_view relativePath) {
    const std::filesystem::path path = std::filesystem::path(HALVO_RUNTIME_TEST_DATA_DIR) / relativePath;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string hex;
    for (char c; in.get(c);) {
        if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
    }
    std::vector<std::uint8_t> bytes;
    // Two digits make one byte, so "0aFF" gives 10 and 255; an unpaired last digit adds nothing.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace vesk::runtime::testing
