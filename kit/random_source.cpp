/*
 * Hands out one process-wide RandomSource, created on first use, whose numbers come from Qt's
 * system generator.
 */
#include "kit/random_source.h"

#include <QRandomGenerator>

namespace vesk::kit {
namespace {

class SystemRandomSource final : public RandomSource {
public:
    std::uint64_t nextUint64() override { return QRandomGenerator::system()->generate64(); }
};

}  // namespace

RandomSource& systemRandomSource() {
    static SystemRandomSource source;
    return source;
}

}  // namespace vesk::kit
