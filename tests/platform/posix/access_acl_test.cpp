// The access ACL bytes are taken only in the kernel's form: anything else is refused whole, so a
// folder whose ACL cannot be read as that form is never judged from part of it.
#include "posix/access_acl.h"

#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vesk::posix {
namespace {

using windows_platform::testing::accessAclBytes;
using windows_platform::testing::kNoAclId;
using windows_platform::testing::RawAclEntry;

// Each row is packed by accessAclBytes and given to parseAccessAcl, which returns no value for
// bytes it refuses. The accepted rows show that the builder yields bytes the parser takes, so a
// refusal comes from the row's own flaw. The last part checks that the entries of an accepted list
// come back in their order with tag, permissions and id.
TEST(AccessAcl, BytesNotOfTheKernelFormAreRefused) {
    const RawAclEntry owner{AclTag::owner, 07, kNoAclId};
    const RawAclEntry user{AclTag::namedUser, 07, 1234};
    const RawAclEntry owningGroup{AclTag::owningGroup, 05, kNoAclId};
    const RawAclEntry group{AclTag::namedGroup, 07, 4321};
    const RawAclEntry mask{AclTag::mask, 07, kNoAclId};
    const RawAclEntry others{AclTag::others, 0, kNoAclId};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    // The accepted rows keep the order owner, named user, owning group, named group, mask, others,
    // and a named entry comes with a mask. Permissions are octal: 07 is rwx, and 010 is 8, the
    // first bit above them.
    std::vector<Case> cases = {
        {"the mode bits alone", accessAclBytes(2, {owner, owningGroup, others}), true},
        {"named entries under a mask", accessAclBytes(2, {owner, user, owningGroup, group, mask, others}), true},
        {"a mask with no named entry", accessAclBytes(2, {owner, owningGroup, mask, others}), true},
        {"version 1", accessAclBytes(1, {owner, owningGroup, others}), false},
        {"no entry", accessAclBytes(2, {}), false},
        {"a named entry without a mask", accessAclBytes(2, {owner, user, owningGroup, others}), false},
        {"out of order", accessAclBytes(2, {owner, owningGroup, user, mask, others}), false},
        {"two owners", accessAclBytes(2, {owner, owner, owningGroup, others}), false},
        {"two masks", accessAclBytes(2, {owner, user, owningGroup, mask, mask, others}), false},
        {"no others", accessAclBytes(2, {owner, owningGroup}), false},
        {"no owning group", accessAclBytes(2, {owner, others}), false},
        {"an unknown tag", accessAclBytes(2, {owner, owningGroup, {static_cast<AclTag>(0x40), 0, kNoAclId}, others}), false},
        {"a permission bit beyond rwx", accessAclBytes(2, {owner, {AclTag::owningGroup, 010, kNoAclId}, others}), false},
    };
    // Three entries take 4 + 3 * 8 = 28 bytes; without the last byte the third entry has only 7 of
    // its 8.
    std::vector<std::uint8_t> cut = accessAclBytes(2, {owner, owningGroup, others});
    cut.pop_back();
    cases.push_back({"an entry cut short", cut, false});
    // The version field takes four bytes and only three are given.
    cases.push_back({"a header cut short", {2, 0, 0}, false});
    for (const Case& c : cases) {
        EXPECT_EQ(parseAccessAcl(c.bytes).has_value(), c.accepted) << c.name;
    }
    const std::vector<AclEntry> parsed =
        parseAccessAcl(accessAclBytes(2, {owner, user, owningGroup, group, mask, others})).value();
    // Asserted, not expected: a shorter list would make the indexes below run past its end.
    ASSERT_EQ(parsed.size(), 6U);
    EXPECT_EQ(parsed[1].tag, AclTag::namedUser);
    EXPECT_EQ(parsed[1].permissions, 07);
    EXPECT_EQ(parsed[1].id, 1234U);
    EXPECT_EQ(parsed[3].tag, AclTag::namedGroup);
    EXPECT_EQ(parsed[3].id, 4321U);
}

}  // namespace
}  // namespace vesk::posix
