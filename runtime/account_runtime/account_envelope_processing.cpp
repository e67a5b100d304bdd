/*
 * Takes one stored inbox entry, checks who sent it and whom it is for, opens its sealed copy and
 * passes the content on to the store according to its kind. The steps run in a fixed order inside
 * a processor that lives for one call: load, sender check, key derivation, open request, then the
 * method for the kind. A step that cannot go on either blocks the entry, which a later run takes
 * up again, or rejects it, which is final. The bool handed back says whether the transaction is to
 * be committed, not whether the message was accepted; that stands in the result.
 */
#include "account_runtime/account_envelope_processing.h"

#include "account/account_identifiers.h"
#include "account/account_inbound_envelope.h"
#include "attachment/attachment_transfer.h"
#include "attachment_runtime/imported_descriptor.h"
#include "core/sensitive_bytes.h"
#include "crypto/account/account_seal.h"
#include "crypto/attachment/attachment_crypto.h"
#include "crypto/message_container.h"
#include "crypto/sender_header.h"
#include "crypto_engine/core_result.h"
#include "crypto_engine/crypto_core_handle.h"
#include "message/message_content.h"
#include "ports/account_bootstrap.h"
#include "ports/account_opened_attachment_message.h"
#include "ports/account_opened_message.h"
#include "ports/account_security_transaction.h"
#include "ports/account_trust_snapshot.h"
#include "ports/message_mutation_command.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

using SecurityStatus = AccountSecurityStatus;

// Values for the author direction of a mutation command, chosen by whether the sender is the own
// account.
constexpr std::int32_t kAuthorThisAccount = 0;
constexpr std::int32_t kAuthorOtherSide = 1;

// The span borrows the text, so the string behind it must outlive whatever request the span is put
// into.
crypto::CryptoByteSpan processingSpanOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

crypto::CryptoByteSpan processingSpanOf(std::span<const std::uint8_t> bytes) { return {bytes.data(), bytes.size()}; }

// Sets status and reason and leaves the other members alone, which is why the callers assign a
// fresh result first; otherwise an old record or `applied` flag would go out with the new answer.
void answerEnvelope(AccountSecurityResult& result, SecurityStatus status, std::string_view reason) {
    result.status = status;
    result.reason = std::string(reason);
}

// A failure that leaves the entry as it was: no record goes out with it.
bool failUnchanged(AccountSecurityResult& result, SecurityStatus status, std::string_view reason) {
    result = AccountSecurityResult{};
    answerEnvelope(result, status, reason);
    return false;
}

// The core's open results live on the heap (they are several kilobytes) and are wiped before
// they are freed. `new T(prvalue)` builds the result in place, so no unwiped copy is left behind.
struct WipeOpenResult {
    void operator()(crypto::AccountOpenResult* r) const {
        crypto::accountMessageOpenWipe(r);
        delete r;
    }
    void operator()(crypto::AccountAttachmentOpenResult* r) const {
        crypto::accountAttachmentMessageOpenWipe(r);
        delete r;
    }
};
using OpenedText = std::unique_ptr<crypto::AccountOpenResult, WipeOpenResult>;
using OpenedAttachment = std::unique_ptr<crypto::AccountAttachmentOpenResult, WipeOpenResult>;

// The reported length is capped at the size of the array, so a larger value cannot make the span
// run past it. The span points into `opened` and must be used before that result is wiped.
template <typename Opened>
std::span<const std::uint8_t> plaintextOf(const Opened& opened) {
    const std::size_t length = std::min<std::uint64_t>(opened.plaintextLength, sizeof opened.plaintext);
    return {opened.plaintext, length};
}

// No reply, or a reply to an id a message can have (not the nil id).
bool replyIdUsable(const std::optional<std::string>& replyTo) { return !replyTo || isNonNilUuidText(*replyTo); }

using ParsedContainer = CoreResult<crypto::ParsedMessageContainer, crypto::messageContainerParsedFree>;
using ParsedMutation = CoreResult<crypto::ParsedMutationContainer, crypto::mutationContainerParsedFree>;

// One run over one entry. Holds what the steps share: the entry, the result, the sender.
class EntryProcessor {
public:
    // The transaction, the key storage, the result and the cache are borrowed and must outlive the
    // processor. `keyCache` may be null.
    EntryProcessor(AccountSecurityTransaction& transaction, SecureKeyStoragePort& secureKeys,
                   AccountSecurityResult& result, RuntimeGeneration generation, AccountKeyCache* keyCache)
        : entry_{transaction, record_, result},
          secureKeys_(secureKeys),
          generation_(generation),
          keyCache_(keyCache) {}

    bool run(std::string_view accountEnvelopeId);

private:
    // The signer and the keys the copy is opened with, once trust and key material passed.
    struct OpenKeys {
        DerivedAccountKeys own;      // the copy owner's keys of the copy's generation
        DerivedAccountKeys signing;  // own copies only: the keys of the signing generation
        // Points either into the trust record held by `run` or into `signing` of this same struct.
        // Copying or moving the struct after it is set would leave an own copy's signer pointing
        // at the old object.
        std::span<const std::uint8_t> signer;
    };

    const AccountInboundEnvelopeV2& envelope() const { return record_.envelope; }
    // The runtime generation in the type the store calls take. It is unrelated to the key
    // generations named in the envelope.
    std::int64_t storeGeneration() const { return static_cast<std::int64_t>(generation_); }

    // Both shorthands return true once the new state is stored, although the envelope was not
    // accepted, and false when storing it failed.
    bool block(SecurityStatus status, std::string_view reason) { return blockInboxEntry(entry_, status, reason); }
    bool reject(std::string_view reason) { return rejectInboxEntry(entry_, reason); }
    bool openRefused(std::int32_t coreStatus, std::string_view providerReason);
    bool finishApply(SecurityStatus applied);

    // Empty while processing goes on; once the entry is decided, the commit answer.
    using Decision = std::optional<bool>;

    // The copy belongs to this account and its sender may sign it. Sets `trusted` to the
    // sender's key of the signing generation when the trust record (kept in `trust`) holds one.
    Decision checkSender(const AccountSecurityKey*& trusted, AccountTrustSnapshot& trust);
    Decision deriveKeys(crypto::CryptoCoreContext* context, const AccountSecurityKey* trusted, OpenKeys& keys);
    // The key pairs of `keyGeneration`: from the cache when there is one, else derived afresh.
    SecurityStatus keysOf(crypto::CryptoCoreContext* context, std::int64_t keyGeneration, DerivedAccountKeys& out);

    // The three apply methods share one shape: open the copy in an inner scope, check the content,
    // fill a message or command and end in `finishApply`. `request` borrows from the keys, the
    // trust record and the artifacts in `run`, so it must not be kept beyond the call.
    bool applyText(crypto::CryptoCoreContext* context, const crypto::AccountOpenRequest& request);
    bool applyMutation(crypto::CryptoCoreContext* context, const crypto::AccountOpenRequest& request);
    bool applyAttachment(crypto::CryptoCoreContext* context, const crypto::AccountOpenRequest& request);

    // Declared before `entry_` because members are built in declaration order and `entry_` is
    // built from it.
    AccountInboundRecord record_;
    InboxEntryProcessing entry_;
    SecureKeyStoragePort& secureKeys_;
    RuntimeGeneration generation_;
    AccountKeyCache* keyCache_;
    // Set by `checkSender`; `deriveKeys` and `applyMutation` read it, so the sender check has to
    // come first.
    bool ownSender_ = false;
};

bool EntryProcessor::run(std::string_view accountEnvelopeId) {
    // The store takes an envelope as the lookup key; here the id is the one member filled in.
    AccountInboundEnvelopeV2 key;
    key.accountEnvelopeId = std::string(accountEnvelopeId);
    const SecurityStatus loaded = entry_.transaction.loadInboxEntry(key, record_);
    if (loaded != SecurityStatus::ok) {
        entry_.result = AccountSecurityResult{};
        answerEnvelope(entry_.result, loaded, "");
        // An unavailable store answers false. Another failure, such as notFound, is a complete
        // answer and returns true with that status.
        return loaded != SecurityStatus::unavailable;
    }
    // Work is done for admitted and blocked entries alone. An entry in another state, such as
    // applied or rejected, is answered with ok and its record but without setting `applied`, so
    // running the same id twice does not apply it twice.
    if (record_.state != AccountInboxState::admitted && record_.state != AccountInboxState::blocked) {
        entry_.result = AccountSecurityResult{};
        answerEnvelope(entry_.result, SecurityStatus::ok, "");
        entry_.result.record = record_;
        return true;
    }

    // `trusted` will point into `trust.keys`, so both live here in `run` until the copy has been
    // opened.
    const AccountSecurityKey* trusted = nullptr;
    AccountTrustSnapshot trust;
    // The condition tests whether a decision is present, not its value: a decision holding false
    // also ends the run, and `*decided` passes that false on.
    if (const Decision decided = checkSender(trusted, trust)) return *decided;

    // Created after the sender check, so an entry refused there costs neither a crypto context nor
    // a key derivation.
    const CryptoCoreHandle crypto;
    if (!crypto.valid()) return block(SecurityStatus::failed, "crypto_context_failed");
    OpenKeys keys;
    if (const Decision decided = deriveKeys(crypto.context(), trusted, keys)) return *decided;

    const AccountInboundEnvelopeV2& e = envelope();
    // Owns the parsed header, the ciphertext and the nonce that the spans in `request` point into,
    // so it has to stay alive through the apply call.
    AccountOpenArtifacts artifacts;
    crypto::AccountOpenRequest request{};
    // A header or ciphertext that cannot be decoded is put down to the stored bytes, so the entry
    // is blocked as unavailable and not rejected for good.
    if (!accountOpenRequestOf(e, keys.own, keys.signer, artifacts, request)) {
        return block(SecurityStatus::unavailable, "durable_ciphertext_corrupt");
    }

    // Edit and revoke share one method because both carry a mutation container; the method tells
    // them apart by the kind.
    if (e.kind == crypto::kAccountKindText) return applyText(crypto.context(), request);
    if (e.kind == crypto::kAccountKindEdit || e.kind == crypto::kAccountKindRevoke) {
        return applyMutation(crypto.context(), request);
    }
    if (e.kind == crypto::kAccountKindAttachment) return applyAttachment(crypto.context(), request);
    // The status says rejected, yet the entry itself becomes blocked, so an unknown kind can be
    // taken up by a later run.
    return block(SecurityStatus::rejected, "account_kind_rejected");
}

// Runs from the own identity outwards: first the copy must be addressed to this account, then the
// sender's two ids must agree with each other, then the trust record is consulted. Returning
// nullopt means that `ownSender_` is set and that `trusted` is non-null unless the sender is this
// account.
EntryProcessor::Decision EntryProcessor::checkSender(const AccountSecurityKey*& trusted, AccountTrustSnapshot& trust) {
    const AccountInboundEnvelopeV2& e = envelope();
    AccountBootstrap own;
    const SecurityStatus bootstrap = entry_.transaction.loadBootstrap(own);
    // No bootstrap means there is no own identity to compare with, which is a refusal; a failing
    // read says nothing about the envelope and is reported as unavailable.
    if (bootstrap == SecurityStatus::notFound) return block(SecurityStatus::refused, "bootstrap_missing");
    if (bootstrap != SecurityStatus::ok) return block(SecurityStatus::unavailable, "bootstrap_storage_failed");
    if (e.copyOwnerUserId != own.userId || e.copyOwnerSecurityAccountId != own.securityId) {
        return block(SecurityStatus::refused, "copy_owner_mismatch");
    }
    // The sender's two ids must both be the own ones or both be foreign. An envelope with the own
    // user id and a foreign security id gives true and false and is refused, so that half a match
    // cannot pass as an own copy.
    const bool sameUser = e.senderUserId == own.userId;
    const bool sameSecurityId = e.senderSecurityAccountId == own.securityId;
    if (sameUser != sameSecurityId) return block(SecurityStatus::refused, "sender_namespace_mismatch");
    ownSender_ = sameUser;

    // A missing trust record is not an error yet: `trusted` stays null, and the last check decides
    // whether this sender can do without one.
    const SecurityStatus loaded = entry_.transaction.loadTrust(e.senderSecurityAccountId, trust);
    if (loaded != SecurityStatus::ok && loaded != SecurityStatus::notFound) {
        return block(SecurityStatus::unavailable, "trust_storage_failed");
    }
    if (loaded == SecurityStatus::ok) {
        if (trust.revoked) return block(SecurityStatus::refused, "account_revoked");
        if (trust.userId != e.senderUserId) return block(SecurityStatus::refused, "sender_uuid_mismatch");
        // Both generations are widened to one signed 64-bit type, so a difference in their
        // declared types cannot change the comparison.
        const auto key = std::ranges::find_if(trust.keys, [&e](const AccountSecurityKey& k) {
            return static_cast<std::int64_t>(k.generation) == static_cast<std::int64_t>(e.senderSigningGeneration);
        });
        if (key != trust.keys.end()) {
            // A revoked key ends the run for own copies too, although these do not need a trust
            // record. A key in another state is still accepted as the signer.
            if (key->state == AccountKeyState::revoked) return block(SecurityStatus::refused, "signer_revoked");
            trusted = &*key;
        }
    }
    // An own copy is checked against the own master's key; any other sender needs a trusted key.
    if (!ownSender_ && trusted == nullptr) return block(SecurityStatus::refused, "sender_trust_missing");
    return std::nullopt;
}

// `refused` from here is read by `deriveKeys` as a missing master; other failures keep their own
// status.
SecurityStatus EntryProcessor::keysOf(crypto::CryptoCoreContext* context, std::int64_t keyGeneration,
                                      DerivedAccountKeys& out) {
    const auto generation = static_cast<std::int32_t>(keyGeneration);
    // Two generations stand side by side in this call: `generation_` is the runtime's,
    // `generation` is that of the keys asked for. Swapping them would still compile if their types
    // convert.
    if (keyCache_ != nullptr) return keyCache_->keysFor(secureKeys_, context, generation_, generation, out);
    return deriveAccountKeysForGeneration(secureKeys_, context, generation, out);
}

// Needs a finished `checkSender`: a foreign sender's `trusted` is read without a null check, which
// holds because that method blocks when it is missing.
EntryProcessor::Decision EntryProcessor::deriveKeys(crypto::CryptoCoreContext* context,
                                                    const AccountSecurityKey* trusted, OpenKeys& keys) {
    const AccountInboundEnvelopeV2& e = envelope();
    // The copy is opened with the own keys of the generation it was sealed for, whoever signed it.
    SecurityStatus derived = keysOf(context, e.generation, keys.own);
    if (derived == SecurityStatus::refused) return block(SecurityStatus::refused, "encryption_master_missing");
    if (derived != SecurityStatus::ok) return block(derived, "encryption_master_failed");
    if (!ownSender_) {
        keys.signer = trusted->signingKey.bytes();
        return std::nullopt;
    }
    // The signing generation of an own copy can differ from the copy's generation, hence a second
    // derivation. A copy of generation 3 signed in generation 2 is opened with the keys of 3 and
    // checked with the signing key of 2.
    derived = keysOf(context, e.senderSigningGeneration, keys.signing);
    if (derived == SecurityStatus::refused) return block(SecurityStatus::refused, "signing_master_missing");
    if (derived != SecurityStatus::ok) return block(derived, "signing_master_failed");
    // The signer of an own copy comes from the derived keys, not from the trust record, so an own
    // copy verifies even when no record exists.
    keys.signer = std::span<const std::uint8_t>(keys.signing.pairs.signing.publicKey, crypto::kP256PublicKeyLength);
    // A trust record of the own account must not name another signer for this generation.
    if (trusted != nullptr && !std::ranges::equal(trusted->signingKey.bytes(), keys.signer)) {
        return block(SecurityStatus::refused, "own_signer_binding_mismatch");
    }
    return std::nullopt;
}

// `providerReason` is used when the core itself failed; it lets text and attachment opens report
// different reasons through the same classification.
bool EntryProcessor::openRefused(std::int32_t coreStatus, std::string_view providerReason) {
    const AccountOpenFailure failure = classifyOpenFailure(coreStatus, providerReason);
    return failure.reject ? reject(failure.reason) : block(failure.status, failure.reason);
}

// Common end of the apply methods. `applied` is the store's answer; when it is not ok the method
// returns false and no record goes out.
bool EntryProcessor::finishApply(SecurityStatus applied) {
    if (applied != SecurityStatus::ok) return failUnchanged(entry_.result, applied, "account_apply_failed");
    // The state must be applied before `settleClosedDelivery` looks at it, since that call ignores
    // undecided entries. It may move the state on to acknowledged, so the record is copied into
    // the result afterwards.
    record_.state = AccountInboxState::applied;
    record_.reason.clear();
    if (settleClosedDelivery(entry_.transaction, record_) != SecurityStatus::ok) {
        return failUnchanged(entry_.result, SecurityStatus::unavailable, "delivery_closed_settle_failed");
    }
    entry_.result = AccountSecurityResult{};
    answerEnvelope(entry_.result, SecurityStatus::ok, "");
    entry_.result.record = record_;
    entry_.result.applied = true;
    return true;
}

// Opens a text copy, decodes its container against the envelope's ids and hands the body to the
// store.
bool EntryProcessor::applyText(crypto::CryptoCoreContext* context, const crypto::AccountOpenRequest& request) {
    const AccountInboundEnvelopeV2& e = envelope();
    SensitiveBytes plaintext;
    {
        // The inner scope wipes and frees the core's result as soon as the bytes are copied, so
        // one plaintext copy is left, in a buffer of its own.
        const OpenedText opened(new crypto::AccountOpenResult(crypto::accountMessageOpen(context, &request)));
        if (opened->status != crypto::kCryptoOk) return openRefused(opened->status, "open_provider_failed");
        const std::span<const std::uint8_t> bytes = plaintextOf(*opened);
        plaintext = SensitiveBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    MessageContentDecodeResult decoded = decodeMessageContent(e.chatId, e.clientMessageId, plaintext.bytes());
    // A decoder that failed says nothing about the content, so the entry is blocked and can be
    // tried again.
    if (decoded.status == MessageContentDecodeStatus::failed) {
        return block(SecurityStatus::failed, "account_content_decode_failed");
    }
    // Account texts are always sealed in a container bound to their ids; a bare body (1) is not
    // taken any more than a container of another message.
    // The container format lets a reply name the nil id, which no message has and the
    // conversation refuses: such a copy can never apply, so it is rejected rather than retried.
    if (decoded.status != MessageContentDecodeStatus::container || !decoded.content ||
        !replyIdUsable(decoded.content->replyToMessageId)) {
        // The decoded body is a plain string that does not wipe itself, so it is cleared by hand
        // on this way out as well.
        if (decoded.content) wipeText(decoded.content->body);
        return reject("content_rejected");
    }

    AccountOpenedMessage message;
    message.accountEnvelopeId = e.accountEnvelopeId;
    message.messageId = e.messageId;
    message.conversationId = e.chatId;
    message.clientMessageId = e.clientMessageId;
    message.senderUserId = e.senderUserId;
    message.senderDeviceId = e.senderDeviceId;
    // The body moves from a plain string to a wiping buffer: copied first, then the string is
    // wiped. Swapping the two lines would store a wiped body.
    std::string& body = decoded.content->body;
    message.body = SensitiveBytes(std::vector<std::uint8_t>(body.begin(), body.end()));
    wipeText(body);
    if (decoded.content->replyToMessageId) {
        message.hasReply = true;
        message.replyToMessageId = *decoded.content->replyToMessageId;
    }
    message.seq = e.seq;
    // This is the key generation of the copy; the runtime generation goes to the store as a
    // separate argument.
    message.copyGeneration = e.generation;
    message.createdAt = e.createdAt;
    return finishApply(entry_.transaction.applyAccountMessage(e, message, storeGeneration()));
}

// Handles edit and revoke copies. The envelope's client message id is the id of the mutation, and
// its message id names the message to be changed.
bool EntryProcessor::applyMutation(crypto::CryptoCoreContext* context, const crypto::AccountOpenRequest& request) {
    const AccountInboundEnvelopeV2& e = envelope();
    const bool edit = e.kind == crypto::kAccountKindEdit;
    // Declared outside the scope because its body is still read after the opened plaintext has
    // been wiped.
    ParsedMutation parsed;
    {
        const OpenedText opened(new crypto::AccountOpenResult(crypto::accountMessageOpen(context, &request)));
        if (opened->status != crypto::kCryptoOk) return openRefused(opened->status, "open_provider_failed");
        const std::span<const std::uint8_t> bytes = plaintextOf(*opened);
        // The parser receives the envelope's ids and kind, the same values the command below is
        // filled from.
        const crypto::MutationContainerParseRequest parse{bytes.data(),
                                                          bytes.size(),
                                                          e.chatId.c_str(),
                                                          e.clientMessageId.c_str(),
                                                          e.messageId.c_str(),
                                                          edit ? crypto::kMutationEdit : crypto::kMutationRevoke,
                                                          0};
        parsed.value = crypto::mutationContainerParse(&parse);
    }
    // Running out of memory is a local condition, so the entry is blocked; another parse failure
    // concerns the content and rejects it for good.
    if (parsed.value.status == crypto::kContainerOutOfMemory) {
        return block(SecurityStatus::failed, "account_mutation_alloc_failed");
    }
    // A negative revision must stop here: the cast below would turn -1 into 4294967295.
    if (parsed.value.status != crypto::kContainerOk || parsed.value.expectedRevision < 0) {
        return reject("content_rejected");
    }

    MessageMutationCommand command;
    command.mutationId = e.clientMessageId;
    command.conversationId = e.chatId;
    command.messageId = e.messageId;
    command.kind = static_cast<std::int32_t>(edit ? MessageMutationKind::edit : MessageMutationKind::revoke);
    command.authorDirection = ownSender_ ? kAuthorThisAccount : kAuthorOtherSide;
    command.expectedRevision = static_cast<std::uint32_t>(parsed.value.expectedRevision);
    // Without a body the replacement text keeps its default, as for a container that carries none.
    if (parsed.value.body != nullptr && parsed.value.bodyLength > 0) {
        command.replacementPlaintext =
            SensitiveBytes(std::vector<std::uint8_t>(parsed.value.body, parsed.value.body + parsed.value.bodyLength));
    }
    command.mutatedAt = e.createdAt;
    command.generation = storeGeneration();
    const SecurityStatus applied = entry_.transaction.findMessageMutation(command);
    // An invalid or conflicting mutation would meet the same answer on another run, so it is made
    // final; other failures leave the entry as it was.
    if (applied == SecurityStatus::invalid || applied == SecurityStatus::conflict) return reject("mutation_rejected");
    if (applied != SecurityStatus::ok) return finishApply(applied);
    // Text and attachment copies need one store call. Here marking the entry is a separate call,
    // reached only after the one before it answered ok.
    return finishApply(entry_.transaction.markInboxApplied(e));
}

// Works in two layers: the opened copy holds a message container, and the body of that container
// is an attachment descriptor. The message gets a transfer built from the descriptor.
bool EntryProcessor::applyAttachment(crypto::CryptoCoreContext* context, const crypto::AccountOpenRequest& request) {
    const AccountInboundEnvelopeV2& e = envelope();
    ParsedContainer parsed;
    {
        const OpenedAttachment opened(
            new crypto::AccountAttachmentOpenResult(crypto::accountAttachmentMessageOpen(context, &request)));
        if (opened->status != crypto::kCryptoOk) return openRefused(opened->status, "attachment_open_provider_failed");
        const std::span<const std::uint8_t> bytes = plaintextOf(*opened);
        const crypto::MessageContainerParseRequest parse{bytes.data(), bytes.size(), e.chatId.c_str(),
                                                         e.clientMessageId.c_str()};
        parsed.value = crypto::messageContainerParseV2(&parse);
    }
    if (parsed.value.status == crypto::kContainerOutOfMemory) {
        return block(SecurityStatus::failed, "attachment_content_alloc_failed");
    }
    // The body must be present and 1 to `kAttachmentContainerBodyMax` bytes long, since it is
    // imported as a descriptor next. A reply to the nil id is refused as for texts.
    if (parsed.value.status != crypto::kContainerOk || parsed.value.body == nullptr || parsed.value.bodyLength < 1 ||
        parsed.value.bodyLength > crypto::kAttachmentContainerBodyMax ||
        (parsed.value.replyToMessageId != nullptr && !replyIdUsable(std::string(parsed.value.replyToMessageId)))) {
        return reject("content_rejected");
    }

    ImportedDescriptor imported;
    // Borrows the container's body, so `parsed` has to stay alive during the import.
    const crypto::AttachmentReferenceRequest descriptor{parsed.value.body, parsed.value.bodyLength};
    imported.value = crypto::attachmentCryptoDescriptorImport(&descriptor);
    // Statuses in this range are failures of the import itself and block the entry; other failures
    // concern the descriptor and reject it. The test relies on the numeric order of the status
    // constants.
    if (imported.value.status >= crypto::kAttachmentProviderFailed &&
        imported.value.status <= crypto::kAttachmentEncodingFailed) {
        return block(SecurityStatus::failed, "attachment_import_failed");
    }
    if (imported.value.status != crypto::kAttachmentOk || !importedDescriptorUsable(imported.value)) {
        return reject("content_rejected");
    }

    AttachmentId attachmentId{};
    std::copy_n(imported.value.attachmentId, attachmentId.size(), attachmentId.begin());
    // The transfer id is a fixed prefix plus the account envelope id, so a blocked entry that is
    // run again gets the same transfer id. The reference is copied into a wiping buffer.
    std::optional<AttachmentTransfer> transfer = createInboundTransfer(
        std::string(kAccountInboundTransferIdPrefix) + e.accountEnvelopeId, generation_, imported.value.chunkCount,
        attachmentId,
        SensitiveBytes(std::vector<std::uint8_t>(imported.value.reference,
                                                 imported.value.reference + imported.value.referenceLength)));
    if (!transfer) return block(SecurityStatus::failed, "attachment_transfer_create_failed");

    AccountOpenedAttachmentMessage message;
    message.accountEnvelopeId = e.accountEnvelopeId;
    message.messageId = e.messageId;
    message.conversationId = e.chatId;
    message.clientMessageId = e.clientMessageId;
    message.senderUserId = e.senderUserId;
    message.senderDeviceId = e.senderDeviceId;
    message.createdAt = e.createdAt;
    // The reply id was checked together with the container above, so it can be copied without
    // another test.
    if (parsed.value.replyToMessageId != nullptr) {
        message.hasReply = true;
        message.replyToMessageId = parsed.value.replyToMessageId;
    }
    // Moves the transfer out; `transfer` must not be read after this line.
    message.transfer = std::move(*transfer);
    if (imported.value.applicationMetadataLength > 0) {
        const std::uint8_t* metadata = imported.value.applicationMetadata;
        message.applicationMetadata.assign(metadata, metadata + imported.value.applicationMetadataLength);
    }
    message.seq = e.seq;
    message.copyGeneration = e.generation;
    return finishApply(entry_.transaction.applyAccountAttachmentMessage(e, message, storeGeneration()));
}

}  // namespace

// The processor lives for this one call, so nothing is carried from one entry to the next except
// through the store and the cache. Without a cache, keys are derived anew for each request.
bool processInboxEntry(AccountSecurityTransaction& transaction, SecureKeyStoragePort& secureKeys,
                       std::string_view accountEnvelopeId, AccountSecurityResult& result,
                       RuntimeGeneration generation, AccountKeyCache* keyCache) {
    EntryProcessor processor(transaction, secureKeys, result, generation, keyCache);
    return processor.run(accountEnvelopeId);
}

// Writes the reason to the store first and changes the record in memory only after that succeeded,
// so the two do not drift apart. The result carries the failure status and reason, and true asks
// for the blocked state to be committed.
bool blockInboxEntry(InboxEntryProcessing& entry, AccountSecurityStatus status, std::string_view reason) {
    if (entry.transaction.markInboxBlocked(entry.record.envelope, reason) != SecurityStatus::ok) {
        return failUnchanged(entry.result, SecurityStatus::unavailable, "blocked_reason_persist_failed");
    }
    entry.record.state = AccountInboxState::blocked;
    entry.record.reason = std::string(reason);
    entry.result = AccountSecurityResult{};
    answerEnvelope(entry.result, status, reason);
    entry.result.record = entry.record;
    return true;
}

// Unlike a block, a rejection is answered with ok, because the entry is settled; the reason is
// found in the record and not in the result.
bool rejectInboxEntry(InboxEntryProcessing& entry, std::string_view reason) {
    if (entry.transaction.markInboxRejected(entry.record.envelope, reason) != SecurityStatus::ok) {
        return failUnchanged(entry.result, SecurityStatus::unavailable, "reject_reason_persist_failed");
    }
    entry.record.state = AccountInboxState::rejected;
    entry.record.reason = std::string(reason);
    // Needs the rejected state set above. When settling fails the answer is false, so the
    // rejection just written is not to be committed either.
    if (settleClosedDelivery(entry.transaction, entry.record) != SecurityStatus::ok) {
        return failUnchanged(entry.result, SecurityStatus::unavailable, "delivery_closed_settle_failed");
    }
    entry.result = AccountSecurityResult{};
    answerEnvelope(entry.result, SecurityStatus::ok, "");
    entry.result.record = entry.record;
    return true;
}

// Brings a decided entry to its confirmed state when the store already lists the envelope as
// closed: applied becomes acknowledged, rejected becomes rejectConfirmed. An open envelope leaves
// the record unchanged and answers ok. A second call finds the confirmed state and does nothing.
AccountSecurityStatus settleClosedDelivery(AccountSecurityTransaction& transaction, AccountInboundRecord& record) {
    const bool applied = record.state == AccountInboxState::applied;
    const bool rejected = record.state == AccountInboxState::rejected;
    if (!applied && !rejected) return SecurityStatus::ok;
    const AccountInboundEnvelopeV2& e = record.envelope;
    bool closed = false;
    if (const SecurityStatus read = transaction.isEnvelopeClosed(e.accountEnvelopeId, closed);
        read != SecurityStatus::ok) {
        return read;
    }
    if (!closed) return SecurityStatus::ok;
    const SecurityStatus confirmed = applied ? transaction.markInboxAckConfirmed(e, e.messageId, e.seq)
                                             : transaction.markInboxRejectConfirmed(e, e.messageId, e.seq);
    // The state in memory follows the store, so a failed confirmation leaves the record applied or
    // rejected and its status is returned.
    if (confirmed == SecurityStatus::ok) {
        record.state = applied ? AccountInboxState::acknowledged : AccountInboxState::rejectConfirmed;
    }
    return confirmed;
}

// Fills `request` with spans into `own`, `signer` and `artifacts`, copying no keys or ciphertext;
// these must outlive the request. On false the request is left blank, while the artifacts may be
// partly filled.
bool accountOpenRequestOf(const AccountInboundEnvelopeV2& envelope, const DerivedAccountKeys& own,
                          std::span<const std::uint8_t> signer, AccountOpenArtifacts& artifacts,
                          crypto::AccountOpenRequest& request) {
    request = crypto::AccountOpenRequest{};
    // A reference and not a local header, because the ephemeral key and signature spans below
    // point into it.
    crypto::SenderHeader& header = artifacts.header;
    if (crypto::senderHeaderParse(processingSpanOf(envelope.header), &header) != crypto::kCryptoOk ||
        !decodeAccountCiphertext(envelope, artifacts.ciphertext, artifacts.nonce)) {
        return false;
    }
    accountMessageContextOf(envelope, request.context);
    request.ownEncryptionPublicKey = {own.pairs.encryption.publicKey, crypto::kP256PublicKeyLength};
    request.ownEncryptionPrivateKey = {own.pairs.encryption.privateKey, crypto::kAccountPrivateKeyLength};
    request.senderSigningPublicKey = processingSpanOf(signer);
    request.ephemeralPublicKey = {header.ephemeralPublicKey, crypto::kP256PublicKeyLength};
    request.nonce = processingSpanOf(artifacts.nonce);
    request.ciphertext = processingSpanOf(artifacts.ciphertext);
    // The length comes from the parsed header and is capped at the array's size, so the span stays
    // inside the array.
    request.signature = {header.senderSignature,
                         static_cast<std::size_t>(std::min<std::uint64_t>(header.senderSignatureLength,
                                                                          sizeof header.senderSignature))};
    return true;
}

// Sorts a failed open by whose fault it is. A bad signature or failed authentication is final for
// these bytes and rejects; `openRefused` does not read the ok status beside it. The remaining
// codes block.
AccountOpenFailure classifyOpenFailure(std::int32_t coreStatus, std::string_view providerReason) {
    if (coreStatus == crypto::kCryptoSignatureRejected) return {true, SecurityStatus::ok, "signature_rejected"};
    if (coreStatus == crypto::kCryptoAuthenticationFailed) return {true, SecurityStatus::ok, "authentication_rejected"};
    if (coreStatus == crypto::kCryptoMismatch) return {false, SecurityStatus::rejected, "account_binding_rejected"};
    // Relies on the order of the core's codes: those below `kCryptoProviderFailed` and not named
    // above are refusals of the input, while that code and higher ones are failures of the core
    // and get the caller's reason.
    if (coreStatus < crypto::kCryptoProviderFailed) return {false, SecurityStatus::rejected, "account_crypto_rejected"};
    return {false, SecurityStatus::failed, std::string(providerReason)};
}

}  // namespace vesk::runtime
