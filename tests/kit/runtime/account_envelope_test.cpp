// Account envelopes: a real copy of A's text, as the relay helper builds it, with one member
// changed per case; parsed, checked and adopted through B's facade.
#include "kit/json/json_document.h"
#include "kit/runtime/account_status.h"
#include "kit/support/account_road.h"

#include <gtest/gtest.h>

#include <functional>

namespace vesk::kit::testing {
namespace {

// B's adopt entries, counted and recorded; they forward to the real entries unless told to
// answer an entry state the runtime never gives.
struct AdoptSpy {
    // The entries are plain function pointers without a context argument, so what they record has
    // to be static. It outlives each test, which is why SetUp resets the counter and the switch.
    static inline int calls = 0;
    static inline const char* kindData = nullptr;
    static inline std::uint64_t kindLength = 0;
    static inline bool answerState7 = false;

    static std::uint32_t record(const VeskRuntimeAccountInboundRequestV2* request) {
        ++calls;
        // Only the address is kept, not the bytes: compare it with null, but do not read through
        // it after the call has returned.
        kindData = request->kind.data;
        kindLength = request->kind.length;
        return 0;
    }
    static std::uint32_t adopt(VeskRuntimeHandle* handle, const VeskRuntimeAccountInboundRequestV2* request,
                               VeskRuntimeAccountInboxResultV2* result) {
        record(request);
        return vesk_runtime_handle_account_adopt_v2(handle, request, result);
    }
    static std::uint32_t adoptExtended(VeskRuntimeHandle* handle, const VeskRuntimeAccountInboundRequestV2* request,
                                       VeskRuntimeAccountInboxResultV2* result) {
        // Recording comes before the faked answer, so a call counts even when the real entry is
        // skipped.
        record(request);
        // The faked call returns 0 as success and fills in a status, leaving the entry state as
        // the only odd part of the answer. The real runtime is not called and adopts nothing.
        if (answerState7) {
            result->status = 1;
            result->inboxState = 7;
            return 0;
        }
        return vesk_runtime_handle_account_adopt_extended_v2(handle, request, result);
    }
};

// Only the two adopt entries are replaced; the others keep the defaults of RuntimeEntries.
RuntimeEntries spiedEntries() {
    RuntimeEntries entries;
    entries.accountAdoptV2 = &AdoptSpy::adopt;
    entries.accountAdoptExtendedV2 = &AdoptSpy::adoptExtended;
    return entries;
}

class AccountEnvelopes : public ::testing::Test {
protected:
    void SetUp() override {
        AdoptSpy::calls = 0;
        AdoptSpy::answerState7 = false;
        for (RoadProfile* profile : {&alice_, &bob_}) {
            profile->open();
            // A fatal assertion inside a helper leaves only that helper, so SetUp has to check for
            // it and stop by itself.
            ASSERT_FALSE(HasFatalFailure());
        }
        alice_.trust(bob_);
        bob_.trust(alice_);
        ASSERT_FALSE(HasFatalFailure());
        const std::optional<AccountOutboundRow> text =
            alice_.send(alice_.intentTo(bob_, 0, QStringLiteral("hello, Bob")), bob_);
        ASSERT_TRUE(text);
        const std::optional<RelayedSubmission> relayed = relay_.accept(text->payload, alice_.sender());
        ASSERT_TRUE(relayed);
        // The JSON form is kept for parsedWith, which edits members as text; the parsed form below
        // serves the tests that change fields directly.
        copy_ = relayed->recipientCopy;
        const std::optional<AccountEnvelope> parsed = parseAccountEnvelope(copy_);
        ASSERT_TRUE(parsed);
        envelope_ = *parsed;
        ASSERT_TRUE(isValidAccountEnvelope(envelope_, bob_.userId()));
    }

    // The copy with `key` written as the raw JSON `literal` (removed when null), parsed.
    std::optional<AccountEnvelope> parsedWith(const char* key, const char* literal) const {
        // The literal is spliced in as text because a QJsonValue could not keep spellings such as
        // 5 and 5.0 apart. The old member is removed first so that the key does not occur twice.
        // Inserting at index 1, just after the opening brace, turns {"a":1} with seq and 5.0 into
        // {"seq":5.0,"a":1}. The trailing comma relies on at least one other member being left.
        QJsonObject object = copy_;
        object.remove(QLatin1String(key));
        QByteArray bytes = AccountRelay::envelopeBytes(object);
        if (literal != nullptr) bytes.insert(1, QByteArray("\"") + key + "\":" + literal + ",");
        const std::optional<QJsonObject> parsed = parseJsonObject(bytes);
        // Text that is not valid JSON and an envelope that is refused both come back as nullopt,
        // so a case cannot tell them apart.
        return parsed ? parseAccountEnvelope(*parsed) : std::nullopt;
    }

    // Members are built in this order and destroyed in reverse, so the key home exists before both
    // profiles and outlives them.
    windows_platform::testing::ProtectionKeyHome home_;
    AccountRelay relay_;
    RoadProfile alice_{QStringLiteral("a1100000-0000-4000-8000-00000000000a"), QStringLiteral("1001")};
    // Only Bob gets the spied entries, so nothing Alice's runtime does shows up in AdoptSpy.
    RoadProfile bob_{QStringLiteral("b2200000-0000-4000-8000-00000000000b"), QStringLiteral("2002"), spiedEntries()};
    QJsonObject copy_;
    AccountEnvelope envelope_;
};

TEST_F(AccountEnvelopes, ParsingIsStrictAboutTypes) {
    struct Case {
        const char* key;
        const char* literal;
        bool parses;
    };
    // Numbers must be written as plain integers: 5.0 and 1e3 are refused although their values are
    // whole. 4294967295 is the largest 32-bit unsigned value, and one more must fail rather than
    // wrap to 0. An empty kind parses, but null does not count as a string.
    const Case cases[] = {
        {"seq", "5", true},
        {"seq", "5.0", false},
        {"seq", "\"5\"", false},
        {"seq", nullptr, false},
        {"copyRole", "4294967295", true},
        {"copyRole", "4294967296", false},
        {"copyRole", "-1", false},
        {"generation", "1e3", false},
        {"kind", "\"\"", true},
        {"kind", "null", false},
        {"deliveryState", nullptr, false},
    };
    for (const Case& c : cases) {
        const std::optional<AccountEnvelope> parsed = parsedWith(c.key, c.literal);
        EXPECT_EQ(parsed.has_value(), c.parses) << c.key << " " << (c.literal ? c.literal : "missing");
    }
    EXPECT_EQ(parsedWith("seq", "5")->seq, 5);
    EXPECT_EQ(parsedWith("copyRole", "4294967295")->copyRole, 4294967295u);
}

TEST_F(AccountEnvelopes, BoundsAndOwnership) {
    const QString other = QStringLiteral("c3300000-0000-4000-8000-00000000000c");
    struct Case {
        const char* name;
        // std::function is needed because some of the changes capture the other user id, which a
        // plain function pointer cannot do.
        std::function<void(AccountEnvelope&)> change;
        bool valid;
    };
    // The length limit depends on the kind: 22140 characters pass as an attachment but not as
    // text, and an edit ends at exactly 6688. The unchanged envelope comes first as the baseline,
    // so a later refusal can be put down to the one change made.
    const Case cases[] = {
        {"as relayed", [](AccountEnvelope&) {}, true},
        {"22140 attachment",
         [](AccountEnvelope& e) {
             e.kind = QStringLiteral("attachment");
             e.ciphertext = QString(22140, u'A');
         },
         true},
        {"22140 text", [](AccountEnvelope& e) { e.ciphertext = QString(22140, u'A'); }, false},
        {"6688 edit",
         [](AccountEnvelope& e) {
             e.kind = QStringLiteral("edit");
             e.ciphertext = QString(6688, u'A');
         },
         true},
        {"6689 edit",
         [](AccountEnvelope& e) {
             e.kind = QStringLiteral("edit");
             e.ciphertext = QString(6689, u'A');
         },
         false},
        {"recipient differs from the owner", [&](AccountEnvelope& e) { e.recipientUserId = other; }, false},
        {"both another user's", [&](AccountEnvelope& e) { e.recipientUserId = e.copyOwnerUserId = other; }, false},
        {"empty kind", [](AccountEnvelope& e) { e.kind.clear(); }, true},
        {"kind of 33 bytes", [](AccountEnvelope& e) { e.kind = QString(33, u'k'); }, false},
        {"delivered", [](AccountEnvelope& e) { e.deliveryState = QStringLiteral("delivered"); }, true},
        {"Pending", [](AccountEnvelope& e) { e.deliveryState = QStringLiteral("Pending"); }, false},
        {"crypto version 3", [](AccountEnvelope& e) { e.cryptoVersion = 3; }, false},
        {"number of 20 bytes", [](AccountEnvelope& e) { e.senderSecurityAccountId = QString(20, u'1'); }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so changes do not add up.
        AccountEnvelope envelope = envelope_;
        c.change(envelope);
        EXPECT_EQ(isValidAccountEnvelope(envelope, bob_.userId()), c.valid) << c.name;
    }
}

TEST_F(AccountEnvelopes, Adoption) {
    Runtime& runtime = bob_.runtime();
    // Any value other than Bob's current generation would do. The mismatch is an ordinary answer
    // with a status, whereas the foreign envelope below is a failure without an outcome.
    const RuntimeGeneration stale{bob_.generation().value + 1};
    const RuntimeResult<AccountAdoptOutcome> staleAnswer = runtime.adoptAccountEnvelope(envelope_, false, stale);
    ASSERT_TRUE(staleAnswer.value);
    EXPECT_EQ(staleAnswer.value->status, numberOf(AccountStatus::StaleGeneration));
    EXPECT_EQ(staleAnswer.value->entryState, AccountInboxState::None);
    AccountEnvelope foreign = envelope_;
    foreign.copyOwnerUserId = foreign.recipientUserId = alice_.userId();
    EXPECT_EQ(runtime.adoptAccountEnvelope(foreign, false, bob_.generation()).failure.kind,
              RuntimeFailureKind::InvalidInput);
    EXPECT_EQ(AdoptSpy::calls, 0) << "neither reaches the runtime";

    // An empty kind must cross the C boundary as a null pointer with length 0, not as a pointer to
    // an empty string.
    AccountEnvelope emptyKind = envelope_;
    emptyKind.kind.clear();
    ASSERT_TRUE(runtime.adoptAccountEnvelope(emptyKind, true, bob_.generation()).value);
    EXPECT_EQ(AdoptSpy::kindData, nullptr);
    EXPECT_EQ(AdoptSpy::kindLength, 0u);

    // Only adoptExtended looks at this switch, so the call with false has to take the extended
    // entry for the test to pass. An entry state outside the known ones must become a failure and
    // not be cast into the enum.
    AdoptSpy::answerState7 = true;
    const RuntimeResult<AccountAdoptOutcome> state7 = runtime.adoptAccountEnvelope(envelope_, false, bob_.generation());
    EXPECT_EQ(state7.failure.kind, RuntimeFailureKind::MalformedAnswer);
    EXPECT_EQ(state7.failure.code, 1);
    // Left on, the switch would make the final adoption get state 7 as well.
    AdoptSpy::answerState7 = false;

    // The stale call stopped before the entries and the faked one inside the spy, so this is the
    // first time the unchanged envelope reaches the real runtime, which admits it.
    const RuntimeResult<AccountAdoptOutcome> adopted =
        runtime.adoptAccountEnvelope(envelope_, false, bob_.generation());
    ASSERT_TRUE(adopted.value);
    EXPECT_EQ(adopted.value->status, numberOf(AccountStatus::Done));
    EXPECT_EQ(adopted.value->entryState, AccountInboxState::Admitted);
}

}  // namespace
}  // namespace vesk::kit::testing
