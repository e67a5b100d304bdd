// A later start of the program on one data folder: opens the data folder "Halvo" in the base
// folder of its argument (its start steps run, the data-protection key's load among them) and
// closes it again. Exits 0 when it opened, 1 when it did not.
#include "windows/data_directory.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    bool alreadyRunning = false;
    return vesk::windows_platform::DataDirectory::open(vesk::windows_platform::layoutInBase(argv[1]),
                                                       &alreadyRunning) != nullptr
               ? 0
               : 1;
}
