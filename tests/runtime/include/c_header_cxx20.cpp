// The C header compiled as C++20 with nothing but runtime/include on the include path: it names no
// C++ type and needs no header of ours. Hands the layout C++ computes to the C11 test's main.
#include <vesk/runtime.h>

#include "layout_table.h"

#include <array>
#include <cstddef>

namespace {

#define VESK_CXX_SIZE(type) sizeof(type),
#define VESK_CXX_FIELD(type, field) offsetof(type, field),
constexpr std::array cxxLayout{VESK_LAYOUT_TABLE(VESK_CXX_SIZE, VESK_CXX_FIELD)};

}  // namespace

extern "C" std::size_t veskCxxLayoutCount(void) {
    return cxxLayout.size();
}

extern "C" std::size_t veskCxxLayoutAt(std::size_t index) {
    return index < cxxLayout.size() ? cxxLayout[index] : 0;
}
