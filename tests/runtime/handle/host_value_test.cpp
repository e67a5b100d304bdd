// The two-call protocol against a scripted host callback.
#include "handle/handle_limits.h"
#include "handle/host_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

// One host: the answers and lengths of its two calls and the value it copies.
struct HostValueScript {
    // The proper answer to the first call: the buffer has no room yet, and the length says how
    // much is needed.
    std::int32_t sizingAnswer = VESK_RUNTIME_HOST_BUFFER_TOO_SMALL;
    std::uint64_t sizingLength = 0;
    std::int32_t fillAnswer = VESK_RUNTIME_HOST_SUCCESS;
    // Kept apart from sizingLength so that a case can let the value grow or shrink between the two
    // calls.
    std::uint64_t fillLength = 0;
    std::string value;

    int calls = 0;
    bool sizingCallWellFormed = false;
    bool fillCapacityWasSizedLength = false;
    std::string name;
};

HostValueScript hostWith(std::string value) {
    HostValueScript script;
    // Both lengths are read before the value is moved into the script, because the moved-from
    // string no longer has a dependable size.
    script.sizingLength = value.size();
    script.fillLength = value.size();
    script.value = std::move(value);
    return script;
}

std::int32_t scriptedCallback(void* userData, const VeskRuntimeText* name, VeskRuntimeHostBuffer* buffer) {
    HostValueScript& script = *static_cast<HostValueScript*>(userData);
    script.name.assign(name->data, name->length);
    // The first call is taken as the sizing call and every later one as a fill, whatever buffer it
    // brings.
    if (++script.calls == 1) {
        // A sizing call offers no memory, only a length that starts at 0. The pointer is tested
        // before it is read, and all of it before the length is overwritten below.
        script.sizingCallWellFormed =
            buffer->data == nullptr && buffer->capacity == 0 && buffer->length != nullptr && *buffer->length == 0;
        *buffer->length = script.sizingLength;
        return script.sizingAnswer;
    }
    // The second call must offer exactly the length the first one named, in the capacity and in
    // the length field; this too is read before the script stores its own length.
    script.fillCapacityWasSizedLength = buffer->capacity == script.sizingLength && *buffer->length == script.sizingLength;
    // Limited to the capacity so that the copy stays inside the reader's buffer when value and
    // sized length differ.
    std::memcpy(buffer->data, script.value.data(),
                std::min<std::size_t>(script.value.size(), static_cast<std::size_t>(buffer->capacity)));
    *buffer->length = script.fillLength;
    return script.fillAnswer;
}

const VeskRuntimeText kName{"profile", 7};

TEST(HostValue, ReadsAValueInExactlyTwoCalls) {
    HostValueScript script = hostWith("/data/profiles/a/runtime.sqlite3");
    const HostTextValue value = readHostText(&scriptedCallback, &script, kName, kDatabasePathMaxBytes);
    EXPECT_EQ(value.status, HostValueStatus::read);
    EXPECT_EQ(value.text, script.value);
    EXPECT_EQ(script.calls, 2);
    EXPECT_TRUE(script.sizingCallWellFormed);
    EXPECT_TRUE(script.fillCapacityWasSizedLength);
    EXPECT_EQ(script.name, "profile");
}

TEST(HostValue, RefusesEveryAnswerOutsideTheProtocol) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the changes capture nothing.
        void (*change)(HostValueScript&);
        // 1 when the sizing answer already ends the read, 2 when only the fill is wrong.
        int calls;
    };
    // Success is a wrong answer to the sizing call, because nothing can have been copied yet. In
    // the growing case 40 bytes were sized and 41 are reported, and the read fails without sizing
    // again.
    const std::vector<Case> cases = {
        {"sizing call answered success", [](HostValueScript& s) { s.sizingAnswer = VESK_RUNTIME_HOST_SUCCESS; }, 1},
        {"sizing call answered host failure", [](HostValueScript& s) { s.sizingAnswer = VESK_RUNTIME_HOST_FAILURE; },
         1},
        {"sized length 0", [](HostValueScript& s) { s.sizingLength = 0; }, 1},
        {"sized length above the bound", [](HostValueScript& s) { s.sizingLength = kLogoutDirectoryMaxBytes + 1; }, 1},
        {"second call answered too small again",
         [](HostValueScript& s) { s.fillAnswer = VESK_RUNTIME_HOST_BUFFER_TOO_SMALL; }, 2},
        {"the value grew between the calls", [](HostValueScript& s) { s.fillLength = s.sizingLength + 1; }, 2},
        {"copied length 0", [](HostValueScript& s) { s.fillLength = 0; }, 2},
        {"a path holding a NUL", [](HostValueScript& s) { s.value[3] = '\0'; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 40 bytes lie within the bound, so a case that leaves the sizing answer alone does reach
        // the second call.
        HostValueScript script = hostWith(std::string(40, 'p'));
        c.change(script);
        const HostTextValue value = readHostText(&scriptedCallback, &script, kName, kLogoutDirectoryMaxBytes);
        EXPECT_EQ(value.status, HostValueStatus::failed);
        // Nothing of the copied bytes is returned on a failure, even where the fill did deliver a
        // value.
        EXPECT_TRUE(value.text.empty());
        EXPECT_EQ(script.calls, c.calls) << "never a third call";
    }
}

TEST(HostValue, TheBoundIsInclusive) {
    // Exactly the bound is read and one byte more is refused.
    HostValueScript atBound = hostWith(std::string(kLogoutDirectoryMaxBytes, 'd'));
    EXPECT_EQ(readHostText(&scriptedCallback, &atBound, kName, kLogoutDirectoryMaxBytes).status, HostValueStatus::read);
    HostValueScript overBound = hostWith(std::string(kLogoutDirectoryMaxBytes + 1, 'd'));
    EXPECT_EQ(readHostText(&scriptedCallback, &overBound, kName, kLogoutDirectoryMaxBytes).status,
              HostValueStatus::failed);
}

TEST(HostValue, AShorterCopyIsTheValue) {
    HostValueScript script = hostWith("abcdef");
    // Six bytes were sized and copied, but the host reports three. The final length counts, so the
    // text is cut to "abc"; only a length of 0 or one above the sized length is refused.
    script.fillLength = 3;
    const HostTextValue value = readHostText(&scriptedCallback, &script, kName, kStorageLabelMaxBytes);
    EXPECT_EQ(value.status, HostValueStatus::read);
    EXPECT_EQ(value.text, "abc");
}

TEST(HostValue, SecretsMayHoldAnyByteAndMayBeMissing) {
    // The length is passed explicitly because the first byte is a NUL, which would otherwise end
    // the string at once. The same byte in a text makes the read fail.
    HostValueScript script = hostWith(std::string("\0\x01\xff", 3));
    const HostSecretValue secret = readHostSecret(&scriptedCallback, &script, kName, kSecretMaxBytes);
    ASSERT_EQ(secret.status, HostValueStatus::read);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(secret.bytes.data()), secret.bytes.size()), script.value);

    HostValueScript missing = hostWith("x");
    // Not found is an answer to the sizing call, so the read ends after one call with its own
    // status, apart from failed.
    missing.sizingAnswer = VESK_RUNTIME_HOST_NOT_FOUND;
    const HostSecretValue none = readHostSecret(&scriptedCallback, &missing, kName, kSecretMaxBytes);
    EXPECT_EQ(none.status, HostValueStatus::notFound);
    EXPECT_TRUE(none.bytes.empty());
    EXPECT_EQ(missing.calls, 1);

    // Without a callback the host could not be asked, so this is a failure and not a missing
    // secret.
    EXPECT_EQ(readHostSecret(nullptr, &missing, kName, kSecretMaxBytes).status, HostValueStatus::failed);
}

}  // namespace
}  // namespace vesk::runtime
