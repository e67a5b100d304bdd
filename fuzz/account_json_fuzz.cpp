// The account formats' strict JSON reader (accountJsonReadObject) and writer (JsonWriter).
// The first input byte chooses the member table (the capability bundle's members, the sender
// header's, one number, one string of capacity 0 or 1, thirty-two members, thirty-three), the rest
// is the text. Properties: more than 32 members are always refused; an accepted object's strings
// fit their capacity and are zero-terminated at their length; written back in table order (when
// the values are ones the writer takes) and read again, the values are the same; a compact text
// without escapes, members in table order, is the writer's text byte for byte.
#include "crypto/account/account_json.h"
#include "crypto/json_text.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace vesk::crypto;

namespace {

struct Spec {
    std::string name;
    AccountJsonValueKind kind;
    std::size_t capacity;
};

std::vector<Spec> table(std::uint8_t choice) {
    using Kind = AccountJsonValueKind;
    switch (choice % 7) {
    case 0:
        return {{"subjectUserId", Kind::kString, 36},       {"subjectSecurityAccountId", Kind::kString, 19},
                {"generation", Kind::kNumber, 0},          {"scheme", Kind::kString, 15},
                {"cryptoVersion", Kind::kNumber, 0},       {"encryptionPublicKey", Kind::kString, 96},
                {"signingPublicKey", Kind::kString, 96},   {"signature", Kind::kString, 96}};
    case 1:
        return {{"ephemeralPublicKey", Kind::kString, 96}, {"senderSignature", Kind::kString, 96}};
    case 2:
        return {{"n", Kind::kNumber, 0}};
    case 3:
        return {{"s", Kind::kString, 0}};
    case 4:
        return {{"s", Kind::kString, 1}, {"a", Kind::kNumber, 0}};
    default: {
        std::vector<Spec> many;
        const std::size_t count = choice % 7 == 5 ? 32 : 33;
        for (std::size_t i = 0; i < count; ++i) {
            many.push_back({"m" + std::to_string(i), i % 2 == 0 ? Kind::kNumber : Kind::kString, 4});
        }
        return many;
    }
    }
}

struct Values {
    std::vector<std::string> texts;
    std::vector<std::size_t> lengths;
    std::vector<std::uint32_t> numbers;
    std::vector<AccountJsonMember> members;

    explicit Values(const std::vector<Spec>& specs)
        : texts(specs.size()), lengths(specs.size(), 0), numbers(specs.size(), 0) {
        for (std::size_t i = 0; i < specs.size(); ++i) {
            texts[i].assign(specs[i].capacity + 1, '\x7F');
            const bool string = specs[i].kind == AccountJsonValueKind::kString;
            members.push_back({specs[i].name, specs[i].kind, specs[i].capacity, string ? texts[i].data() : nullptr,
                               string ? &lengths[i] : nullptr, string ? nullptr : &numbers[i]});
        }
    }
    bool read(std::string_view text) {
        return accountJsonReadObject(CryptoByteSpan{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                     members.data(), members.size());
    }
    std::string_view value(std::size_t i) const { return std::string_view(texts[i].data(), lengths[i]); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<Spec> specs = table(data[0]);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    Values values(specs);
    const bool ok = values.read(input);
    if (specs.size() > kAccountJsonMembersMax) FUZZ_CHECK(!ok);
    if (!ok) return 0;

    bool writable = true;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (specs[i].kind != AccountJsonValueKind::kString) continue;
        FUZZ_CHECK(values.lengths[i] <= specs[i].capacity);
        FUZZ_CHECK(values.texts[i][values.lengths[i]] == '\0');
        const std::string_view value = values.value(i);
        for (const char c : value) FUZZ_CHECK(c >= 0x20 && c <= 0x7E);
        if (value.find_first_of("\"\\") != std::string_view::npos) writable = false;
    }
    if (!writable) return 0;

    std::vector<char> out(input.size() + 2, '\0');
    JsonWriter writer(out.data(), out.size());
    writer.begin();
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (specs[i].kind == AccountJsonValueKind::kString) {
            writer.stringMember(specs[i].name, values.value(i));
        } else {
            writer.numberMember(specs[i].name, values.numbers[i]);
        }
    }
    std::size_t length = 0;
    // Compact text is never longer than an accepted one with the same unescaped values.
    FUZZ_CHECK(writer.finish(input.size(), &length));
    const std::string_view written(out.data(), length);
    FUZZ_CHECK(out[length] == '\0');

    Values again(specs);
    FUZZ_CHECK(again.read(written));
    for (std::size_t i = 0; i < specs.size(); ++i) {
        FUZZ_CHECK(again.value(i) == values.value(i) && again.numbers[i] == values.numbers[i]);
    }

    // Compact, unescaped and in table order: the reader's text is the writer's.
    if (input.find_first_of(" \t\r\n\\") == std::string_view::npos) {
        bool ordered = true;
        std::size_t last = 0;
        for (const Spec& spec : specs) {
            const std::size_t at = input.find("\"" + spec.name + "\":");
            if (at == std::string_view::npos || at < last) ordered = false;
            last = at;
        }
        if (ordered) FUZZ_CHECK(written == input);
    }
    return 0;
}
