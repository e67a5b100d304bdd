// The inbox entries' conversions: the envelope an adopt request carries, the arguments each inbox
// entry takes, and the inbox record and disclosure entries written only when they fit whole.
#include "handle/account_inbox_entries.h"
#include "runtime/handle/account_structs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

using testing::viewOf;

// Checks both directions of the inbox conversions. adoptionOf and inboxArgumentsOf turn a C
// request into an optional that is empty when the request is refused, while writeInboxResult and
// writeDisclosureResult fill a C result and answer with an AccountWork value. The tables start
// from input that is accepted and mostly change one thing per row, so a failing row points at one
// rule. The limits are pinned from both sides, with the longest accepted length next to one byte
// more. Requests hold views and not copies, so the texts behind them have to outlive the
// conversion call.
constexpr char kEnvelopeId[] = "e0000000-0000-4000-8000-000000000001";
constexpr char kMessageId[] = "70000000-0000-4000-8000-000000000001";
constexpr char kChatId[] = "c0000000-0000-4000-8000-00000000000c";
constexpr char kSenderId[] = "a0000000-0000-4000-8000-00000000000a";

// An adopt request over texts it owns.
struct Inbound {
    // 6688 bytes is the longest ciphertext accepted for kind "text", so the default object already
    // sits on the limit and one appended byte tips it over.
    std::string ciphertext = std::string(6688, 'A');
    std::string kind = "text";
    std::string scheme = "vesk-account-v2";
    std::string envelopeId = kEnvelopeId;
    // requestOf zeroes the struct and fills in its size and version, so a field that neither the
    // constructor nor build() sets reaches adoptionOf as zero or as an empty view.
    VeskRuntimeAccountInboundRequestV2 request = testing::requestOf<VeskRuntimeAccountInboundRequestV2>(2);

    Inbound() {
        request.cryptoVersion = 2;
        request.copyRole = 2;
        // The values 3, 4 and 5 differ so that a conversion which swaps two of these fields fails
        // the checks at the end of the first test.
        request.senderSigningGeneration = 3;
        request.envelopeGeneration = 4;
        request.sequence = 5;
    }
    // A copy would carry views that still point into the strings of the source object, so copying
    // is ruled out.
    Inbound(const Inbound&) = delete;
    Inbound& operator=(const Inbound&) = delete;

    // Points the views at the current texts.
    VeskRuntimeAccountInboundRequestV2& build() {
        // Run this after every change to the strings: appending or assigning may move their
        // storage and changes their length, and an earlier view would keep the old pointer and
        // size. The size comes from the std::string, so an id with a NUL at index 3 still reaches
        // the conversion at its full 36 bytes. The numeric fields are not written here, so a row's
        // change to cryptoVersion or delivered survives the call.
        request.accountEnvelopeId = viewOf(envelopeId);
        request.messageId = viewOf(kMessageId);
        request.chatId = viewOf(kChatId);
        request.senderUserId = viewOf(kSenderId);
        request.senderSecurityAccountId = viewOf("1001");
        request.kind = viewOf(kind);
        request.ciphertext = viewOf(ciphertext);
        request.nonce = viewOf("AAAAAAAAAAAAAAAA");
        request.scheme = viewOf(scheme);
        return request;
    }
};

TEST(AccountInboxEntries, AdoptRequestsAreCheckedBeforeTheEnvelopeIsBuilt) {
    struct Case {
        const char* name;
        // Runs on a fresh Inbound before build(), so it may change the owned texts as well as the
        // request's numbers.
        std::function<void(Inbound&)> change;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"text ciphertext of 6688", [](Inbound&) {}, true},
        {"text ciphertext of 6689", [](Inbound& in) { in.ciphertext += 'A'; }, false},
        {"attachment ciphertext of 22140",
         [](Inbound& in) {
             // The bound depends on the kind: 22140 bytes are accepted here although a text stops
             // at 6688. The kind has to change together with the length, or the row would be
             // refused as an oversized text.
             in.kind = "attachment";
             in.ciphertext.assign(22140, 'A');
         },
         true},
        {"attachment ciphertext of 22141",
         [](Inbound& in) {
             in.kind = "attachment";
             in.ciphertext.assign(22141, 'A');
         },
         false},
        {"scheme changed in its last byte", [](Inbound& in) { in.scheme.back() = '3'; }, false},
        {"scheme with a byte more", [](Inbound& in) { in.scheme += '2'; }, false},
        {"cryptoVersion 1", [](Inbound& in) { in.request.cryptoVersion = 1; }, false},
        {"delivered 2", [](Inbound& in) { in.request.delivered = 2; }, false},
        {"a NUL in the envelope id", [](Inbound& in) { in.envelopeId[3] = '\0'; }, false},
        {"an envelope id of 37", [](Inbound& in) { in.envelopeId += 'f'; }, false},
        {"a kind of 33", [](Inbound& in) { in.kind.assign(33, 'k'); }, false},
    };
    for (const Case& c : cases) {
        Inbound in;
        c.change(in);
        const std::optional<AccountAdoption> adoption = adoptionOf(in.build());
        EXPECT_EQ(adoption.has_value(), c.accepted) << c.name;
    }

    Inbound in;
    // build() returns a reference to in.request, so the flag set here is in the struct the next
    // line converts. The table covers 0, which is accepted, and 2, which is refused; this covers
    // 1.
    in.build().delivered = 1;
    const std::optional<AccountAdoption> adoption = adoptionOf(in.request);
    ASSERT_TRUE(adoption);
    EXPECT_TRUE(adoption->delivered);
    const AccountInboundEnvelopeV2& e = adoption->envelope;
    EXPECT_EQ(e.accountEnvelopeId, kEnvelopeId);
    EXPECT_EQ(e.kind, "text");
    EXPECT_EQ(e.ciphertext.size(), 6688u);
    EXPECT_EQ(e.copyRole, 2u);
    EXPECT_EQ(e.senderSigningGeneration, 3u);
    // Two fields change their name on the way: envelopeGeneration 4 arrives as generation, and
    // sequence 5 arrives as seq.
    EXPECT_EQ(e.generation, 4u);
    EXPECT_EQ(e.seq, 5);
    // Inbound names no copy owner, so the view is still the zeroed one, a null pointer with length
    // 0. It must convert to an empty string and not cause a refusal.
    EXPECT_TRUE(e.copyOwnerUserId.empty()) << "an empty view is the empty text";
}

TEST(AccountInboxEntries, EachEntryTakesOnlyItsOwnArguments) {
    struct Case {
        const char* name;
        AccountInboxCall call;
        const char* envelopeId;
        const char* messageId;
        std::int64_t sequence;
        std::uint32_t awaiting;
        bool accepted;
    };
    // Read by call, the rows say: process takes an envelope id alone, pending takes a sequence of
    // 0 or more and an awaiting flag of 0 or 1, confirm takes both ids and a sequence but no flag,
    // frontier takes nothing, and advance takes a sequence from 1 up. An argument that belongs to
    // another call is refused and not ignored.
    const Case cases[] = {
        {"process", AccountInboxCall::process, kEnvelopeId, "", 0, 0, true},
        {"process with a message id", AccountInboxCall::process, kEnvelopeId, kMessageId, 0, 0, false},
        {"process with a sequence", AccountInboxCall::process, kEnvelopeId, "", 1, 0, false},
        {"pending awaiting confirmation", AccountInboxCall::pending, "", "", 9, 1, true},
        {"pending with awaiting 2", AccountInboxCall::pending, "", "", 0, 2, false},
        {"pending with a negative sequence", AccountInboxCall::pending, "", "", -1, 0, false},
        {"confirm", AccountInboxCall::confirm, kEnvelopeId, kMessageId, 5, 0, true},
        {"confirm awaiting", AccountInboxCall::confirm, kEnvelopeId, kMessageId, 5, 1, false},
        {"frontier", AccountInboxCall::frontier, "", "", 0, 0, true},
        {"frontier with a sequence", AccountInboxCall::frontier, "", "", 3, 0, false},
        {"advance to 1", AccountInboxCall::advance, "", "", 1, 0, true},
        {"advance to 0", AccountInboxCall::advance, "", "", 0, 0, false},
    };
    for (const Case& c : cases) {
        auto request = testing::requestOf<VeskRuntimeAccountInboxRequestV2>(2);
        // An empty literal becomes a view of length 0, which counts as an argument that was not
        // given. That is why process is accepted with "" as its message id.
        request.accountEnvelopeId = viewOf(c.envelopeId);
        request.messageId = viewOf(c.messageId);
        request.sequence = c.sequence;
        request.awaitingConfirmation = c.awaiting;
        const std::optional<AccountInboxArguments> arguments = inboxArgumentsOf(request, c.call);
        EXPECT_EQ(arguments.has_value(), c.accepted) << c.name;
    }
    auto request = testing::requestOf<VeskRuntimeAccountInboxRequestV2>(2);
    // The explicit length keeps the NUL in the string. Built from the literal alone, it would end
    // at the NUL and hold just "e".
    const std::string withNul("e\0", 2);
    request.accountEnvelopeId = viewOf(withNul);
    EXPECT_FALSE(inboxArgumentsOf(request, AccountInboxCall::process)) << "inbox texts refuse a NUL";
}

// Builds a record that can be written when the state and reason allow it. Role 2 is the
// recipient's copy and role 1 the sender's, which decides whether a revoked account counts as a
// trust block.
AccountInboundRecord recordOf(AccountInboxState state, std::string reason, std::uint32_t role = 2) {
    AccountInboundRecord record;
    record.envelope.accountEnvelopeId = kEnvelopeId;
    record.envelope.messageId = kMessageId;
    record.envelope.chatId = kChatId;
    record.envelope.senderUserId = kSenderId;
    record.envelope.senderSecurityAccountId = "1001";
    record.envelope.copyRole = role;
    record.envelope.senderSigningGeneration = 2;
    record.envelope.seq = 41;
    record.state = state;
    record.reason = std::move(reason);
    return record;
}

TEST(AccountInboxEntries, RecordsAreWrittenWholeOrRefused) {
    struct Case {
        const char* name;
        AccountInboundRecord record;
        AccountWork work;
        std::uint32_t blocked;
        std::uint32_t rejection;
    };
    AccountInboundRecord longId = recordOf(AccountInboxState::applied, "");
    // Adds a 37th character to a 36-character id. The result holds ids as terminated C strings,
    // and a longer one has to be refused and not cut short.
    longId.envelope.chatId += "0";
    AccountInboundRecord noSecurityId = recordOf(AccountInboxState::applied, "");
    // An empty id would fit the field, yet the record is refused: a result must say which security
    // account sent the message.
    noSecurityId.envelope.senderSecurityAccountId.clear();
    // The trust block is 1 just for the row that combines state blocked, reason "account_revoked"
    // and role 2; changing the role or the reason brings it back to 0. The rejection number comes
    // from the reason text: "content_rejected" gives 3 and "mutation_rejected" gives 4. A rejected
    // record whose reason has no number is refused as a whole and not reported as 0.
    const Case cases[] = {
        {"applied", recordOf(AccountInboxState::applied, ""), AccountWork::written, 0, 0},
        {"recipient copy blocked, account revoked", recordOf(AccountInboxState::blocked, "account_revoked"),
         AccountWork::written, 1, 0},
        {"sender copy blocked, account revoked", recordOf(AccountInboxState::blocked, "account_revoked", 1),
         AccountWork::written, 0, 0},
        {"blocked for another reason", recordOf(AccountInboxState::blocked, "key_pending"), AccountWork::written, 0,
         0},
        {"rejected content", recordOf(AccountInboxState::rejected, "content_rejected"), AccountWork::written, 0, 3},
        {"rejection confirmed, mutation", recordOf(AccountInboxState::rejectConfirmed, "mutation_rejected"),
         AccountWork::written, 0, 4},
        {"unknown rejection reason", recordOf(AccountInboxState::rejected, "bad_luck"), AccountWork::doesNotFit, 0, 0},
        {"a 37-character id", longId, AccountWork::doesNotFit, 0, 0},
        {"no sender security id", noSecurityId, AccountWork::doesNotFit, 0, 0},
    };
    for (const Case& c : cases) {
        VeskRuntimeAccountInboxResultV2 result{};
        EXPECT_EQ(writeInboxResult(AccountSecurityStatus::ok, &c.record, result), c.work) << c.name;
        // A refused record promises nothing about the fields of the result, so the blocked and
        // rejection values of those rows are not read.
        if (c.work != AccountWork::written) continue;
        EXPECT_EQ(result.status, VESK_RUNTIME_ACCOUNT_OK) << c.name;
        EXPECT_EQ(result.inboxState, static_cast<std::uint32_t>(numberOf(c.record.state))) << c.name;
        EXPECT_EQ(result.sequence, 41) << c.name;
        EXPECT_STREQ(result.chatId, kChatId) << c.name;
        EXPECT_STREQ(result.senderSecurityAccountId, "1001") << c.name;
        EXPECT_EQ(result.senderSigningGeneration, 2u) << c.name;
        EXPECT_EQ(result.senderTrustBlocked, c.blocked) << c.name;
        EXPECT_EQ(result.rejection, c.rejection) << c.name;
    }
}

TEST(AccountInboxEntries, DisclosureHoldsOneOrTwoEntries) {
    // Builds an ok answer with the given number of equal entries, each with a 32-byte key filled
    // with 0x11.
    const auto answerWith = [](std::size_t count) {
        AccountReportDisclosureResult answer;
        answer.status = AccountSecurityStatus::ok;
        for (std::size_t i = 0; i < count; ++i) {
            answer.entries.push_back({kEnvelopeId, SensitiveBytes(std::vector<std::uint8_t>(32, 0x11))});
        }
        return answer;
    };
    // 0 and 3 lie just outside the accepted range of one to two, so an ok answer without entries
    // is refused as well.
    for (std::size_t count : {0u, 3u}) {
        VeskRuntimeAccountReportDisclosureResultV2 result{};
        EXPECT_EQ(writeDisclosureResult(answerWith(count), result), AccountWork::doesNotFit) << count;
    }
    VeskRuntimeAccountReportDisclosureResultV2 result{};
    ASSERT_EQ(writeDisclosureResult(answerWith(2), result), AccountWork::written);
    EXPECT_EQ(result.entryCount, 2u);
    EXPECT_STREQ(result.entries[1].envelopeId, kEnvelopeId);
    // Byte 31 is the last of the 32 key bytes, and index 1 is the second entry, so a key cut short
    // or a second slot left unfilled would show here.
    EXPECT_EQ(result.entries[1].disclosureKey[31], 0x11);
}

}  // namespace
}  // namespace vesk::runtime
