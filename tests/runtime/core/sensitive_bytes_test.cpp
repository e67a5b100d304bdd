// SensitiveBytes must zero-fill its bytes before its storage goes back to the allocator: a watched
// block is checked for zeros just before it is freed (runtime/support/freed_memory_watch.h).
#include "core/sensitive_bytes.h"

#include "runtime/support/freed_memory_watch.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

using ScopedWatch = runtime::testing::FreedBlockWatch;

std::vector<std::uint8_t> secretBytes(std::size_t size, std::uint8_t fill) { return std::vector<std::uint8_t>(size, fill); }

std::vector<std::uint8_t> contents(const SensitiveBytes& bytes) { return {bytes.bytes().begin(), bytes.bytes().end()}; }

TEST(SensitiveBytes, TakesVectorStorageWithoutCopy) {
    std::vector<std::uint8_t> source = secretBytes(32, 0xA5);
    const std::uint8_t* storage = source.data();
    SensitiveBytes bytes(std::move(source));
    EXPECT_EQ(bytes.data(), storage);
    EXPECT_EQ(bytes.size(), 32u);
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(source.capacity(), 0u);

    std::vector<std::uint8_t> next = secretBytes(8, 0x3C);
    const std::uint8_t* nextStorage = next.data();
    bytes.replace(std::move(next));
    EXPECT_EQ(bytes.data(), nextStorage);
    EXPECT_EQ(contents(bytes), secretBytes(8, 0x3C));
    EXPECT_TRUE(next.empty());
    EXPECT_EQ(next.capacity(), 0u);
}

// One way a buffer or a text can give its storage up.
template <typename Subject>
struct GiveUpCase {
    const char* name;
    std::function<void(std::optional<Subject>&)> giveUp;
};

// Every way a buffer gives its storage up zero-fills it first.
TEST(SensitiveBytes, WipesStorageBeforeReleasingIt) {
    const GiveUpCase<SensitiveBytes> cases[] = {
        {"destruction", [](std::optional<SensitiveBytes>& subject) { subject.reset(); }},
        {"replace", [](std::optional<SensitiveBytes>& subject) { subject->replace(secretBytes(16, 0x11)); }},
        {"replace with empty", [](std::optional<SensitiveBytes>& subject) { subject->replace({}); }},
        {"move assignment onto it",
         [](std::optional<SensitiveBytes>& subject) { *subject = SensitiveBytes(secretBytes(16, 0x22)); }},
        {"copy assignment onto it",
         [](std::optional<SensitiveBytes>& subject) {
             const SensitiveBytes other(secretBytes(16, 0x33));
             *subject = other;
         }},
    };
    for (const auto& c : cases) {
        std::optional<SensitiveBytes> subject(std::in_place, secretBytes(64, 0xA5));
        ScopedWatch watch(subject->data(), subject->size());
        c.giveUp(subject);
        EXPECT_TRUE(watch.released()) << c.name;
        EXPECT_TRUE(watch.zeroed()) << c.name;
    }
}

// A move hands the storage over instead of copying it, so no unwiped copy is left behind; the
// storage is wiped when its new owner lets it go.
TEST(SensitiveBytes, MoveHandsStorageOverAndEmptiesSource) {
    for (const bool assign : {false, true}) {
        SensitiveBytes source(secretBytes(48, 0x5A));
        const std::uint8_t* storage = source.data();
        ScopedWatch watch(storage, source.size());
        std::optional<SensitiveBytes> target;
        if (assign) {
            target.emplace(secretBytes(4, 0x01));
            *target = std::move(source);
        } else {
            target.emplace(std::move(source));
        }
        EXPECT_FALSE(watch.released()) << assign;
        EXPECT_EQ(target->data(), storage) << assign;
        EXPECT_EQ(contents(*target), secretBytes(48, 0x5A)) << assign;
        EXPECT_TRUE(source.empty()) << assign;  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty by contract
        EXPECT_EQ(source.size(), 0u) << assign;
        target.reset();
        EXPECT_TRUE(watch.released()) << assign;
        EXPECT_TRUE(watch.zeroed()) << assign;
    }
}

TEST(SensitiveBytes, CopiesAreIndependent) {
    const SensitiveBytes original(secretBytes(12, 0x7E));
    SensitiveBytes copy(original);
    EXPECT_NE(copy.data(), original.data());
    EXPECT_EQ(contents(copy), contents(original));

    SensitiveBytes assigned(secretBytes(3, 0x01));
    assigned = original;
    EXPECT_NE(assigned.data(), original.data());
    EXPECT_EQ(contents(assigned), secretBytes(12, 0x7E));

    copy.replace({});
    EXPECT_EQ(contents(original), secretBytes(12, 0x7E));
    EXPECT_TRUE(copy.empty());
}

TEST(SensitiveBytes, SelfAssignmentKeepsBytes) {
    SensitiveBytes bytes(secretBytes(20, 0x42));
    const std::uint8_t* storage = bytes.data();
    SensitiveBytes& alias = bytes;
    bytes = alias;
    EXPECT_EQ(bytes.data(), storage);
    EXPECT_EQ(contents(bytes), secretBytes(20, 0x42));
    bytes = std::move(alias);
    EXPECT_EQ(bytes.data(), storage);
    EXPECT_EQ(contents(bytes), secretBytes(20, 0x42));
}

TEST(SensitiveBytes, DefaultIsEmpty) {
    const SensitiveBytes bytes;
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_TRUE(bytes.bytes().empty());
}

// A key text long enough to live in the string's own heap storage.
std::string keyText(char fill) { return std::string(64, fill); }

// Every way a text gives its storage up zero-fills it first; a value that reuses the storage
// leaves zeros behind it, so the whole block is zero when it is finally released.
TEST(SensitiveText, WipesStorageBeforeReleasingIt) {
    const GiveUpCase<SensitiveText> cases[] = {
        {"destruction", [](std::optional<SensitiveText>& subject) { subject.reset(); }},
        {"longer text assigned", [](std::optional<SensitiveText>& subject) { *subject = std::string(200, 'L'); }},
        {"shorter text assigned", [](std::optional<SensitiveText>& subject) { *subject = "short"; }},
        {"copy assignment onto it",
         [](std::optional<SensitiveText>& subject) {
             const SensitiveText other(keyText('C'));
             *subject = other;
         }},
        {"moved into another", [](std::optional<SensitiveText>& subject) { SensitiveText taken(std::move(*subject)); }},
        {"move-assigned to another",
         [](std::optional<SensitiveText>& subject) {
             SensitiveText taken;
             taken = std::move(*subject);
         }},
    };
    for (const auto& c : cases) {
        std::optional<SensitiveText> subject(std::in_place, keyText('k'));
        ScopedWatch watch(subject->view().data(), subject->size());
        c.giveUp(subject);
        subject.reset();
        EXPECT_TRUE(watch.released()) << c.name;
        EXPECT_TRUE(watch.zeroed()) << c.name;
    }
}

TEST(SensitiveText, KeepsTheValueAndWipesAStringItTakes) {
    std::string source = keyText('s');
    std::optional<ScopedWatch> watch(std::in_place, source.data(), source.size());
    {
        SensitiveText text(std::move(source));
        EXPECT_EQ(text, keyText('s'));
        EXPECT_EQ(text.size(), 64u);
        source.clear();  // NOLINT(bugprone-use-after-move): the taken string keeps its zeroed storage
        source.shrink_to_fit();
        EXPECT_TRUE(watch->released());
        EXPECT_TRUE(watch->zeroed());
        watch.reset();

        SensitiveText copy = text;
        SensitiveText moved = std::move(text);
        EXPECT_EQ(copy, keyText('s'));
        EXPECT_EQ(moved, keyText('s'));
        EXPECT_TRUE(text.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty by contract
        copy = "literal";
        EXPECT_EQ(copy.view(), "literal");
    }
    EXPECT_TRUE(SensitiveText().empty());
}

}  // namespace
}  // namespace vesk::runtime
