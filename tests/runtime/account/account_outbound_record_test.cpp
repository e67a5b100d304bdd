// Validation and comparison of outbound intents, records, sealed copies and acceptances.
#include "outbound_test_records.h"

#include "account/account_outbound_rules.h"
#include "account/account_submission_json.h"
#include "account/notification_box.h"
#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using outbound::accept;
using outbound::attachmentDescriptor;
using outbound::attachmentIntent;
using outbound::createdRecord;
using outbound::dispatch;
using outbound::editIntent;
using outbound::filled;
using outbound::kMessageId;
using outbound::kNotificationEnvelope;
using outbound::kOutboxId;
using outbound::kReplyToId;
using outbound::kSenderHeader;
using outbound::kSenderUserId;
using outbound::kSubmissionId;
using outbound::kTargetMessageId;
using outbound::prepare;
using outbound::preparedPart;
using outbound::revokeIntent;
using outbound::rewriteSubmission;
using outbound::sensitive;
using outbound::textIntent;

// Base64 turns each started group of three bytes into four characters: 15 bytes give 20
// characters, 16 give 24. Neighbouring sizes can share one text length, which matters for the
// limits tested below.
std::string base64Of(std::size_t bytes, std::uint8_t fill = 0x5a) {
    return crypto::base64Encode(std::vector<std::uint8_t>(bytes, fill));
}

struct IntentCase {
    const char* name;
    // A function and not a finished intent, so that the plain builders can be listed directly and
    // each row gets a fresh value when the loop reaches it.
    std::function<AccountOutboundIntent()> make;
    bool valid;
};

// Works on its own copy, taken by value, and returns it. A row can therefore state a single
// deviation from a valid intent without touching another row.
AccountOutboundIntent with(AccountOutboundIntent intent, const std::function<void(AccountOutboundIntent&)>& change) {
    change(intent);
    return intent;
}

// Each kind allows its own set of fields. A text needs a body and may reply, but takes no
// descriptor, target or expected revision. An edit needs a body, a target and a revision, and may
// not reply. A revoke takes neither body, descriptor nor revision. An attachment needs a
// descriptor in place of the body and may reply.
TEST(AccountOutboundRecordIntent, KindRulesAndLimits) {
    // Limits come in pairs, the last accepted value and the first refused one: 4868 and 4869 body
    // bytes for a text, 4765 and 4766 for an edit. An edit of revision 2147483646 passes and one
    // of 2147483647 does not, so the revision after the edit still fits a signed 32-bit number.
    // The security id 9223372036854775808 is one above the largest signed 64-bit value.
    const IntentCase cases[] = {
        {"text", textIntent, true},
        {"text body of 4868 bytes", [] { return with(textIntent(), [](auto& i) { i.body = filled(4868, 'a'); }); }, true},
        {"text body of 4869 bytes", [] { return with(textIntent(), [](auto& i) { i.body = filled(4869, 'a'); }); }, false},
        {"text body with NUL", [] { return with(textIntent(), [](auto& i) { i.body = SensitiveBytes({'a', 0, 'b'}); }); },
         false},
        {"text body with 0x1f and 0x7f", [] { return with(textIntent(), [](auto& i) { i.body = sensitive("\x1f\x7f"); }); },
         true},
        {"text without body", [] { return with(textIntent(), [](auto& i) { i.body = {}; }); }, false},
        {"text with descriptor",
         [] { return with(textIntent(), [](auto& i) { i.attachmentDescriptor = attachmentDescriptor(0); }); }, false},
        {"text with target", [] { return with(textIntent(), [](auto& i) { i.targetMessageId = kTargetMessageId; }); },
         false},
        {"text with expected revision", [] { return with(textIntent(), [](auto& i) { i.expectedRevision = 1; }); },
         false},
        {"text replying", [] { return with(textIntent(), [](auto& i) { i.replyToMessageId = kReplyToId; }); }, true},
        {"unknown kind", [] { return with(textIntent(), [](auto& i) { i.kind = "photo"; }); }, false},

        {"edit", editIntent, true},
        {"edit body of 4765 bytes", [] { return with(editIntent(), [](auto& i) { i.body = filled(4765, 'a'); }); }, true},
        {"edit body of 4766 bytes", [] { return with(editIntent(), [](auto& i) { i.body = filled(4766, 'a'); }); },
         false},
        {"edit without body", [] { return with(editIntent(), [](auto& i) { i.body = {}; }); }, false},
        {"edit of revision 2147483646", [] { return with(editIntent(), [](auto& i) { i.expectedRevision = 2147483646; }); },
         true},
        {"edit of revision 2147483647", [] { return with(editIntent(), [](auto& i) { i.expectedRevision = 2147483647; }); },
         false},
        {"edit of revision 0", [] { return with(editIntent(), [](auto& i) { i.expectedRevision = 0; }); }, false},
        {"edit replying", [] { return with(editIntent(), [](auto& i) { i.replyToMessageId = kReplyToId; }); }, false},
        {"edit without target", [] { return with(editIntent(), [](auto& i) { i.targetMessageId.clear(); }); }, false},
        {"edit of the nil message",
         [] { return with(editIntent(), [](auto& i) { i.targetMessageId = "00000000-0000-0000-0000-000000000000"; }); },
         false},

        {"revoke", revokeIntent, true},
        {"revoke with expected revision", [] { return with(revokeIntent(), [](auto& i) { i.expectedRevision = 1; }); },
         false},
        {"revoke with body", [] { return with(revokeIntent(), [](auto& i) { i.body = sensitive("x"); }); }, false},
        {"revoke with descriptor",
         [] { return with(revokeIntent(), [](auto& i) { i.attachmentDescriptor = attachmentDescriptor(0); }); }, false},

        {"attachment", attachmentIntent, true},
        {"attachment replying",
         [] { return with(attachmentIntent(), [](auto& i) { i.replyToMessageId = kReplyToId; }); }, true},
        {"attachment descriptor of 16455 bytes",
         [] { return with(attachmentIntent(), [](auto& i) { i.attachmentDescriptor = attachmentDescriptor(16384); }); },
         true},
        {"attachment descriptor of 16456 bytes",
         [] {
             return with(attachmentIntent(), [](auto& i) {
                 // The descriptor is copied into a plain vector to be resized, then wrapped again
                 // as SensitiveBytes.
                 std::vector<std::uint8_t> bytes(i.attachmentDescriptor.bytes().begin(),
                                                 i.attachmentDescriptor.bytes().end());
                 // One byte more than the longest accepted descriptor, which is built above from
                 // 16384 and comes to 16455 bytes.
                 bytes.resize(16456, 'm');
                 i.attachmentDescriptor = SensitiveBytes(std::move(bytes));
             });
         },
         false},
        {"attachment descriptor the container refuses",
         [] { return with(attachmentIntent(), [](auto& i) { i.attachmentDescriptor = filled(200, 'x'); }); }, false},
        {"attachment with body", [] { return with(attachmentIntent(), [](auto& i) { i.body = sensitive("x"); }); },
         false},
        {"attachment without descriptor",
         [] { return with(attachmentIntent(), [](auto& i) { i.attachmentDescriptor = {}; }); }, false},

        {"equal security ids", [] { return with(textIntent(), [](auto& i) { i.recipientSecurityAccountId = "1001"; }); },
         false},
        {"equal user ids", [] { return with(textIntent(), [](auto& i) { i.recipientUserId = kSenderUserId; }); }, false},
        {"recipient user not known yet", [] { return with(textIntent(), [](auto& i) { i.recipientUserId.clear(); }); },
         true},
        {"nil submission id",
         [] { return with(textIntent(), [](auto& i) { i.submissionId = "00000000-0000-0000-0000-000000000000"; }); },
         false},
        {"upper-case chat id",
         [] { return with(textIntent(), [](auto& i) { i.chatId = "2000000A-0000-4000-8000-000000000002"; }); }, false},
        {"empty device id", [] { return with(textIntent(), [](auto& i) { i.senderDeviceId.clear(); }); }, false},
        {"security id with a leading zero",
         [] { return with(textIntent(), [](auto& i) { i.senderSecurityAccountId = "0101"; }); }, false},
        {"security id above the 64-bit bound",
         [] { return with(textIntent(), [](auto& i) { i.recipientSecurityAccountId = "9223372036854775808"; }); },
         false},
        {"reply to a malformed id", [] { return with(textIntent(), [](auto& i) { i.replyToMessageId = "x"; }); }, false},
    };
    for (const IntentCase& c : cases) {
        const AccountOutboundIntent intent = c.make();
        // EXPECT and not ASSERT, so one wrong row does not hide the rows after it; the row's name
        // identifies the failure.
        EXPECT_EQ(isValidOutboundIntent(intent), c.valid) << c.name;
    }
}

struct RecordCase {
    const char* name;
    // Changes a copy of the base record in place. A row with an empty function checks the base
    // itself under a name.
    std::function<void(AccountOutboundRecord&)> change;
    bool valid;
};

// A prepared, dispatched text record with a notification envelope.
AccountOutboundRecord dispatchedText() {
    AccountOutboundRecord record = createdRecord(textIntent());
    // The preparation comes before the dispatch because a record with an attempt but no prepared
    // part is invalid, as one of the state cases shows.
    prepare(record, kNotificationEnvelope);
    dispatch(record, 9);
    return record;
}

// Runs each change against a fresh copy of one valid record. Valid rows show that a change is
// allowed on its own, which gives the refused rows beside them their meaning.
void expectCases(const AccountOutboundRecord& base, std::initializer_list<RecordCase> cases) {
    // If the base were invalid, every refused row would pass for the wrong reason. The assertion
    // leaves only this helper, so a test that calls it twice still goes on to its second base.
    ASSERT_TRUE(isValidOutboundRecord(base));
    for (const RecordCase& c : cases) {
        // Copied anew for each row, so changes do not add up.
        AccountOutboundRecord record = base;
        c.change(record);
        EXPECT_EQ(isValidOutboundRecord(record), c.valid) << c.name;
    }
}

// Ties each state to the parts it needs. Both failure states need a reason, and a failed record
// may lack the prepared part, while a prepared one may not. A created record may carry neither a
// prepared part nor an attempt, yet it may carry a failure count and a failure code. That code
// holds at most 128 bytes and no control characters: a tab and 0x7f are both refused.
TEST(AccountOutboundRecordRules, StateShapesAndCounters) {
    expectCases(createdRecord(textIntent()), {
        {"created", [](auto&) {}, true},
        {"failed preparation with a reason",
         [](auto& r) { r.state = AccountOutboxState::preparationFailed; r.failureCode = "seal_failed"; }, true},
        {"failed preparation without a reason", [](auto& r) { r.state = AccountOutboxState::preparationFailed; },
         false},
        {"failed without a prepared part", [](auto& r) { r.state = AccountOutboxState::failed; r.failureCode = "x"; },
         true},
        {"failed without a reason", [](auto& r) { r.state = AccountOutboxState::failed; }, false},
        {"prepared without a prepared part", [](auto& r) { r.state = AccountOutboxState::prepared; }, false},
        // Numbers outside the outbox states.
        {"state 0", [](auto& r) { r.state = static_cast<AccountOutboxState>(0); }, false},
        {"state 6", [](auto& r) { r.state = static_cast<AccountOutboxState>(6); }, false},
        {"created with a prepared part", [](auto& r) { r.prepared = preparedPart(); rewriteSubmission(r); }, false},
        {"attempt without a prepared part", [](auto& r) { dispatch(r, 9); }, false},
        {"revision 0", [](auto& r) { r.revision = 0; }, false},
        {"negative failure count", [](auto& r) { r.failureCount = -1; }, false},
        {"failure count", [](auto& r) { r.failureCount = 49; }, true},
        {"failure code of 128 bytes", [](auto& r) { r.failureCode = std::string(128, 'x'); }, true},
        {"failure code of 129 bytes", [](auto& r) { r.failureCode = std::string(129, 'x'); }, false},
        {"failure code with a tab", [](auto& r) { r.failureCode = "a\tb"; }, false},
        {"failure code with 0x7f", [](auto& r) { r.failureCode = "a\x7f"; }, false},
        {"nil outbox id", [](auto& r) { r.outboxId = "00000000-0000-0000-0000-000000000000"; }, false},
        {"empty client id", [](auto& r) { r.clientId.clear(); }, false},
        {"invalid intent", [](auto& r) { r.intent.body = {}; }, false},
    });
}

// The stored submission JSON must match what the record's fields produce, byte for byte: a changed
// relation revision is refused until the submission is rewritten, and one trailing space is
// refused as well. Attempt and attempt generation must be set together or not at all.
TEST(AccountOutboundRecordRules, PreparedPart) {
    // Several rows end in rewriteSubmission. Without it they would already be refused for a stale
    // submission, and the rule named in the row would go untested.
    expectCases(dispatchedText(), {
        {"dispatched", [](auto&) {}, true},
        {"attempt without generation", [](auto& r) { r.attemptGeneration = 0; }, false},
        {"generation without attempt", [](auto& r) { r.attempt = 0; }, false},
        {"relation revision changed, submission not rewritten", [](auto& r) { r.intent.relationRevision = 7; }, false},
        {"relation revision changed and rewritten", [](auto& r) { r.intent.relationRevision = 7; rewriteSubmission(r); },
         true},
        {"submission one byte longer", [](auto& r) { r.prepared->submissionJson.push_back(' '); }, false},
        {"failed with the prepared part",
         [](auto& r) { r.state = AccountOutboxState::failed; r.failureCode = "refused"; }, true},
        {"logical recipient differs from the recipient",
         [](auto& r) { r.prepared->logicalRecipientUserId = kReplyToId; rewriteSubmission(r); }, false},
        {"logical recipient found at preparation",
         [](auto& r) { r.intent.recipientUserId.clear(); rewriteSubmission(r); }, true},
        {"logical recipient is the sender",
         [](auto& r) {
             // With the intent's recipient cleared, the logical recipient has nothing to disagree
             // with, and the row before shows that this is valid. What remains to refuse the
             // record is that the logical recipient equals the sender.
             r.intent.recipientUserId.clear();
             r.prepared->logicalRecipientUserId = kSenderUserId;
             rewriteSubmission(r);
         },
         false},
        {"sender key of another generation", [](auto& r) { r.prepared->senderKey.generation = 4; }, false},
        {"recipient key of another generation", [](auto& r) { r.prepared->recipientKey.generation = 4; }, false},
        {"recipient key revoked", [](auto& r) { r.prepared->recipientKey.state = AccountKeyState::revoked; }, false},
        {"sender key compressed",
         [](auto& r) { r.prepared->senderKey.signingKey = SensitiveBytes(std::vector<std::uint8_t>(65, 0x02)); }, false},
        {"recipient key short",
         [](auto& r) { r.prepared->recipientKey.encryptionKey = SensitiveBytes(std::vector<std::uint8_t>{4, 1}); },
         false},
        {"no peer trust revision", [](auto& r) { r.prepared->peerTrustRevision = 0; }, false},
        {"invalid sender copy", [](auto& r) { r.prepared->senderCopy.nonce = "AAAA"; rewriteSubmission(r); }, false},
        {"notification envelope not Base64",
         [](auto& r) { r.prepared->notificationEnvelope = "****"; rewriteSubmission(r); }, false},
        {"no notification envelope", [](auto& r) { r.prepared->notificationEnvelope.clear(); rewriteSubmission(r); },
         true},
    });
}

// An edit and a revoke act on an existing message, so their acceptance names the target and not
// the mutation's own id. They differ in the revision: an accepted edit must report a new one,
// whereas an accepted revoke must report none.
TEST(AccountOutboundRecordRules, MutationRecords) {
    AccountOutboundRecord edit = createdRecord(editIntent());
    // The order follows the record rules: an acceptance needs an attempt, and an attempt needs a
    // prepared part. No notification envelope is passed, because an edit that carries one is
    // refused.
    prepare(edit);
    dispatch(edit, 4);
    accept(edit);
    expectCases(edit, {
        {"accepted edit", [](auto&) {}, true},
        {"edit acceptance without the new revision", [](auto& r) { r.acceptance->revision = 0; }, false},
        {"edit acceptance naming the mutation id", [](auto& r) { r.acceptance->messageId = kMessageId; }, false},
        {"edit with a notification envelope",
         [](auto& r) { r.prepared->notificationEnvelope = kNotificationEnvelope; rewriteSubmission(r); }, false},
    });
    // Built through the same steps as the edit, so the opposite outcome for the revision comes
    // from the kind alone.
    AccountOutboundRecord revoke = createdRecord(revokeIntent());
    prepare(revoke);
    dispatch(revoke, 4);
    accept(revoke);
    expectCases(revoke, {
        {"accepted revoke", [](auto&) {}, true},
        {"revoke acceptance with a revision", [](auto& r) { r.acceptance->revision = 1; }, false},
    });
}

// An acceptance must belong to the record it is stored in: message, client id and chat have to
// agree, and the two envelope ids must differ from each other. Acceptance and state 5 also require
// each other; either one without the other is refused.
TEST(AccountOutboundRecordRules, Acceptance) {
    AccountOutboundRecord accepted = dispatchedText();
    accept(accepted);
    // The creation time may be 64 bytes long. Its fixed start "2026-01-01T00:00:00." has 20
    // characters and the "Z" is one more, so 43 digits reach 64 and 44 digits reach 65. An earlier
    // failure code and count may stay on an accepted record.
    expectCases(accepted, {
        {"accepted", [](auto&) {}, true},
        {"accepted after a failure", [](auto& r) { r.failureCode = "late"; r.failureCount = 3; }, true},
        {"status other than sent", [](auto& r) { r.acceptance->status = "delivered"; }, false},
        {"equal envelope ids",
         [](auto& r) { r.acceptance->recipientAccountEnvelopeId = r.acceptance->senderAccountEnvelopeId; }, false},
        {"nil envelope id",
         [](auto& r) { r.acceptance->senderAccountEnvelopeId = "00000000-0000-0000-0000-000000000000"; }, false},
        {"another message", [](auto& r) { r.acceptance->messageId = kTargetMessageId; }, false},
        {"another client id", [](auto& r) { r.acceptance->clientMessageId = kSubmissionId; }, false},
        {"another chat", [](auto& r) { r.acceptance->chatId = kReplyToId; }, false},
        {"created at of 64 bytes",
         [](auto& r) { r.acceptance->createdAt = "2026-01-01T00:00:00." + std::string(43, '1') + "Z"; }, true},
        {"created at of 65 bytes",
         [](auto& r) { r.acceptance->createdAt = "2026-01-01T00:00:00." + std::string(44, '1') + "Z"; }, false},
        {"empty created at", [](auto& r) { r.acceptance->createdAt.clear(); }, false},
        // The store keeps one UTC form; whatever its reader refuses could never be written.
        {"created at with an offset", [](auto& r) { r.acceptance->createdAt = "2026-01-01T00:00:00+00:00"; }, false},
        {"created at without a zone", [](auto& r) { r.acceptance->createdAt = "2026-01-01T00:00:00"; }, false},
        {"created at with a space", [](auto& r) { r.acceptance->createdAt = "2026-01-01 00:00:00Z"; }, false},
        {"created at with an empty fraction", [](auto& r) { r.acceptance->createdAt = "2026-01-01T00:00:00.Z"; }, false},
        {"never dispatched", [](auto& r) { r.attempt = 0; r.attemptGeneration = 0; }, false},
        {"acceptance in state 4", [](auto& r) { r.state = AccountOutboxState::failed; r.failureCode = "x"; }, false},
        {"state 5 without acceptance", [](auto& r) { r.acceptance.reset(); }, false},
    });
}

// The kind passed beside the artifact selects the ciphertext limit: 16603 bytes pass for an
// attachment but not for an edit, and a text ends at 5016. Both limits lie 148 bytes above the
// longest plaintext tested earlier, 4868 for a text and 16455 for an attachment descriptor.
TEST(AccountOutboundRecordArtifact, CiphertextNonceAndHeader) {
    // The ciphertext is 28 characters with one padding sign and decodes to 20 bytes; the nonce is
    // 16 characters without padding and decodes to 12.
    const AccountArtifact base{5, kSenderHeader, "KCkqKywtLi8wMTIzNDU2Nzg5Ojs=", "sLGys7S1tre4ubq7"};
    struct Case {
        const char* name;
        std::function<void(AccountArtifact&)> change;
        const char* kind;
        bool valid;
    };
    // Sizes are judged after decoding. 16603 and 16604 bytes both encode to 22140 characters and
    // differ only in their padding, and the 10-byte nonce has the same 16 characters as a valid
    // one. The row with unused bits ends in "Ojt=" where the base has "Ojs=": both stand for the
    // same bytes, but only the form with zero spare bits is accepted. The header row pads with
    // spaces up to 513 characters, so the base header has to be shorter than that.
    const Case cases[] = {
        {"as prepared", [](auto&) {}, "text", true},
        {"generation 0", [](auto& a) { a.generation = 0; }, "text", false},
        {"generation 2147483647", [](auto& a) { a.generation = 2147483647u; }, "text", true},
        {"generation 2147483648", [](auto& a) { a.generation = 2147483648u; }, "text", false},
        {"empty header", [](auto& a) { a.header.clear(); }, "text", false},
        {"header that does not parse", [](auto& a) { a.header = "{\"ephemeralPublicKey\":\"AA==\"}"; }, "text", false},
        {"header of 513 bytes", [](auto& a) { a.header += std::string(513 - a.header.size(), ' '); }, "text", false},
        {"ciphertext of 16 bytes", [](auto& a) { a.ciphertext = base64Of(16); }, "text", true},
        {"ciphertext of 15 bytes", [](auto& a) { a.ciphertext = base64Of(15); }, "text", false},
        {"ciphertext of 5016 bytes", [](auto& a) { a.ciphertext = base64Of(5016); }, "text", true},
        {"ciphertext of 5017 bytes", [](auto& a) { a.ciphertext = base64Of(5017); }, "text", false},
        {"ciphertext of 16603 bytes for an attachment", [](auto& a) { a.ciphertext = base64Of(16603); }, "attachment",
         true},
        {"ciphertext of 16604 bytes for an attachment", [](auto& a) { a.ciphertext = base64Of(16604); }, "attachment",
         false},
        {"ciphertext of 16603 bytes for an edit", [](auto& a) { a.ciphertext = base64Of(16603); }, "edit", false},
        {"ciphertext not a multiple of 4", [](auto& a) { a.ciphertext.pop_back(); }, "text", false},
        {"ciphertext with unused bits set", [](auto& a) { a.ciphertext = "KCkqKywtLi8wMTIzNDU2Nzg5Ojt="; }, "text",
         false},
        {"ciphertext with a foreign character", [](auto& a) { a.ciphertext[3] = '-'; }, "text", false},
        {"nonce decoding to 10 bytes", [](auto& a) { a.nonce = "AAAAAAAAAAAAAA=="; }, "text", false},
        {"nonce of 20 characters", [](auto& a) { a.nonce = base64Of(15); }, "text", false},
    };
    for (const Case& c : cases) {
        // A fresh copy per row, so that a damaged header or nonce does not carry over into the
        // next one.
        AccountArtifact artifact = base;
        c.change(artifact);
        EXPECT_EQ(isValidAccountArtifact(artifact, c.kind), c.valid) << c.name;
    }
}

// The envelope is optional for a text or an attachment and must be absent on an edit or a revoke.
// When present, it must be Base64 of a well-formed box within the length limit.
TEST(AccountOutboundRecordArtifact, NotificationEnvelope) {
    // Builds a well-formed box around a ciphertext of the given size. Only that size varies, so
    // the rows can move along the length limits without disturbing the other parts.
    const auto box = [](std::size_t ciphertextBytes) {
        std::vector<std::uint8_t> key(65, 0x41);
        // An uncompressed elliptic-curve point takes 65 bytes and starts with 4; the bytes after
        // it are filler.
        key[0] = 4;
        const std::vector<std::uint8_t> nonce(12, 0x51);
        const std::vector<std::uint8_t> ciphertext(ciphertextBytes, 0x61);
        return crypto::base64Encode(writeNotificationBox(5, key, nonce, ciphertext));
    };
    struct Case {
        const char* name;
        std::string envelope;
        const char* kind;
        bool valid;
    };
    std::string badMagic = box(17);
    // The first Base64 character holds the top six bits of the first byte. Replacing it damages
    // the start of the box while the text keeps its length and remains valid Base64.
    badMagic[0] = 'W';
    // The row that is not a box is proper Base64 of 119 filler bytes, so only its content can
    // refuse it. The overlong row takes 2521 bytes, the fewest that encode to 3364 characters, the
    // next possible length after 3360.
    const Case cases[] = {
        {"empty", "", "text", true},
        {"empty on an edit", "", "edit", true},
        {"smallest box", box(17), "text", true},
        {"largest box (3360 characters)", box(2416), "attachment", true},
        {"on an edit", box(17), "edit", false},
        {"on a revoke", box(17), "revoke", false},
        {"not a box", crypto::base64Encode(std::vector<std::uint8_t>(119, 0x61)), "text", false},
        {"box with a damaged magic", badMagic, "text", false},
        {"3364 characters", crypto::base64Encode(std::vector<std::uint8_t>(2521, 0x61)), "text", false},
        {"not a multiple of 4", box(17).substr(1), "text", false},
    };
    // Confirms that the largest box really sits on the limit. 3360 characters are 840 groups of
    // four, which hold at most 2520 bytes. If the box layout changed in size, this would fail
    // before the row could test a wrong boundary.
    ASSERT_EQ(box(2416).size(), 3360u);
    for (const Case& c : cases) {
        // The other prepared fields stay as the fixture builds them, leaving the envelope and the
        // kind as the only things that vary.
        AccountOutboundPrepared prepared = preparedPart();
        prepared.notificationEnvelope = c.envelope;
        EXPECT_EQ(isValidNotificationEnvelope(prepared, c.kind), c.valid) << c.name;
    }
}

// Guards against a field being left out of the comparison. A field added to the intent needs its
// own entry in the list below, or its omission would go unnoticed.
TEST(AccountOutboundRecordCompare, EveryIntentFieldCounts) {
    const AccountOutboundIntent base = editIntent();
    // Each entry changes one field to a value that must differ from the one in the base. The
    // results need not be valid intents: turning the kind to "revoke" keeps the edit's body, and
    // the comparison still has to answer.
    const std::function<void(AccountOutboundIntent&)> changes[] = {
        [](auto& i) { i.submissionId = kOutboxId; },
        [](auto& i) { i.chatId = kOutboxId; },
        [](auto& i) { i.senderUserId = kOutboxId; },
        [](auto& i) { i.senderSecurityAccountId = "1002"; },
        [](auto& i) { i.senderDeviceId = kOutboxId; },
        [](auto& i) { i.recipientUserId.clear(); },
        [](auto& i) { i.recipientSecurityAccountId = "2003"; },
        [](auto& i) { i.body = sensitive("editeD"); },
        [](auto& i) { i.replyToMessageId = kReplyToId; },
        [](auto& i) { i.relationRevision = 1; },
        [](auto& i) { i.kind = "revoke"; },
        [](auto& i) { i.attachmentDescriptor = sensitive("d"); },
        [](auto& i) { i.targetMessageId = kReplyToId; },
        [](auto& i) { i.expectedRevision = 4; },
    };
    // The second intent is built separately, so equality has to come from the contents and not
    // from comparing an object with itself.
    EXPECT_TRUE(sameOutboundSubmission(base, editIntent()));
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        AccountOutboundIntent other = base;
        changes[i](other);
        // The number is the zero-based position in the list above; "field 7", for example, is the
        // body.
        EXPECT_FALSE(sameOutboundSubmission(base, other)) << "field " << i;
        // Checked in both directions, since a comparison that skipped a field left empty on one
        // side could differ in only one of them.
        EXPECT_FALSE(sameOutboundSubmission(other, base)) << "field " << i;
    }
    AccountOutboundRecord a = createdRecord(editIntent());
    // A copy shares the whole intent, and the next line makes the records differ outside it. Two
    // records for the same submission must still count as the same.
    AccountOutboundRecord b = a;
    b.outboxId = kReplyToId;  // only the intents are compared
    EXPECT_TRUE(sameOutboundSubmission(a, b));
}

TEST(AccountOutboundRecordCompare, EveryAcceptanceFieldCounts) {
    AccountOutboundRecord record = dispatchedText();
    accept(record);
    // Copied out of the record, so the changes below work on plain acceptances and the record's
    // own rules play no part.
    const AccountOutboundAcceptance base = *record.acceptance;
    // The appended "x" makes ids that no valid acceptance could hold, which is fine because the
    // comparison does not validate. The status "Sent" must count as a difference, so letter case
    // matters.
    const std::function<void(AccountOutboundAcceptance&)> changes[] = {
        [](auto& a) { a.messageId += "x"; },
        [](auto& a) { a.clientMessageId += "x"; },
        [](auto& a) { a.chatId += "x"; },
        [](auto& a) { a.senderAccountEnvelopeId += "x"; },
        [](auto& a) { a.recipientAccountEnvelopeId += "x"; },
        [](auto& a) { a.createdAt = "2024-05-01T10:00:00Z"; },
        [](auto& a) { a.status = "Sent"; },
        [](auto& a) { a.revision = 1; },
    };
    EXPECT_TRUE(sameOutboundAcceptance(base, AccountOutboundAcceptance(base)));
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // Starts from the unchanged acceptance each time; with changes piling up, a field that the
        // comparison ignores would be hidden by an earlier one.
        AccountOutboundAcceptance other = base;
        changes[i](other);
        EXPECT_FALSE(sameOutboundAcceptance(base, other)) << "field " << i;
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
