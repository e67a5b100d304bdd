// A second program on the user's key: waits until its standard input closes (the start line
// several of these are held at), seals the text of its first argument under the label "race" (as
// many times as a second argument says, once without it), and writes each sealed form in
// lower-case hexadecimal on a line of standard output. Exits 1 when sealing fails.
#include "posix/data_protection.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    const int seals = argc == 3 ? std::atoi(argv[2]) : 1;
    if (seals < 1) return 2;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    const char label[] = "race";
    const std::vector<std::uint8_t> labelBytes(label, label + sizeof(label) - 1);
    const std::vector<std::uint8_t> value(argv[1], argv[1] + std::strlen(argv[1]));
    for (int seal = 0; seal < seals; ++seal) {
        const auto sealed = vesk::posix::protectWithUserKey(labelBytes, value);
        if (!sealed) return 1;
        for (const std::uint8_t byte : *sealed) std::printf("%02x", byte);
        std::printf("\n");
    }
    return 0;
}
