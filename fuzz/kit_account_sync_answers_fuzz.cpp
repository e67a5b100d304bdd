// The account sync's readers of service bytes: the own key list, the chat capability, the
// acknowledgement of a sent row and of a hide. Properties: a taken key list holds generations of
// 1..2147483647, each once, with status "active" or "withdrawn" and a bundle of 1..2048 UTF-8
// bytes; a taken capability is a JSON object of at most 2048 bytes whose "generation" equals the
// one asked for; a taken acknowledgement passes isSentOutboundRecord, with an edit's revision
// above 0 and a revoke's 0; a hide acknowledgement is taken only for the ids it names; nothing
// throws.
#include "fuzz_check.h"
#include "kit/account_sync/hide_dispatch.h"
#include "kit/account_sync/key_lookups.h"
#include "kit/account_sync/outbox_dispatch.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"

#include <QSet>
#include <QUrl>

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

namespace {

// The same URL is put into each answer and passed to readChatCapabilityAnswer as the one asked
// for. The two agree, so no capability is refused over a differing address.
const QUrl kRequested(QStringLiteral("https://127.0.0.1/v1/chats/0c0c0c0c-0000-4000-8000-00000000000c/account-capability"));

// Status and URL are fixed and the second member stays empty, so only the body varies between
// runs. That is why the checks below accept just two kinds, Fetched and Malformed, from each
// reader.
HttpOutcome answered(const QByteArray& body) {
    HttpAnswer answer;
    answer.status = 200;
    answer.body = body;
    answer.url = kRequested;
    return HttpOutcome{answer, {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const AccountKeysOutcome keys = readAccountKeysAnswer(answered(bytes));
    FUZZ_CHECK(keys.kind == AccountKeysKind::Fetched || keys.kind == AccountKeysKind::Malformed);
    // A refused list has to come back empty, not with the entries read before the bad one.
    FUZZ_CHECK(keys.kind == AccountKeysKind::Fetched || keys.generations.isEmpty());
    QSet<std::int64_t> seen;
    for (const AccountKeyGeneration& generation : keys.generations) {
        FUZZ_CHECK(generation.generation >= 1 && generation.generation <= 2147483647);
        FUZZ_CHECK(generation.status == QLatin1String("active") || generation.status == QLatin1String("withdrawn"));
        const qsizetype bundleBytes = generation.capabilityBundle.toUtf8().size();
        FUZZ_CHECK(bundleBytes >= 1 && bundleBytes <= 2048);
        seen.insert(generation.generation);
    }
    // The set drops repeats. Generations 3, 3 and 5 leave two entries in it against three in the
    // list, and the check fails.
    FUZZ_CHECK(seen.size() == keys.generations.size());
    // With active 2, withdrawn 7 and active 5, the choice has to be 5: the higher 7 passes the
    // loop only because it is not active.
    if (const std::optional<AccountKeyGeneration> chosen = highestActiveGeneration(keys.generations)) {
        FUZZ_CHECK(chosen->status == QLatin1String("active"));
        for (const AccountKeyGeneration& generation : keys.generations) {
            FUZZ_CHECK(generation.status != QLatin1String("active") || generation.generation <= chosen->generation);
        }
    }

    // The same bytes are read twice, first with no generation asked for and then with 1. A body of
    // generation 2 may be Fetched in the first pass only.
    for (const std::optional<std::int64_t> asked : {std::optional<std::int64_t>(), std::optional<std::int64_t>(1)}) {
        const ChatAccountCapability capability = readChatCapabilityAnswer(answered(bytes), kRequested, asked);
        if (capability.kind != ChatCapabilityKind::Fetched) {
            FUZZ_CHECK(capability.kind == ChatCapabilityKind::Malformed && capability.capabilityBundle.isEmpty());
            continue;
        }
        FUZZ_CHECK(capability.capabilityBundle.toUtf8().size() <= 2048);
        // The bundle text is parsed again here, so the generation checked is the one inside the
        // text handed out. The check on the next line has to stay ahead of the dereference after
        // it.
        const std::optional<QJsonObject> bundle = parseJsonObject(capability.capabilityBundle.toUtf8());
        FUZZ_CHECK(bundle);
        const std::optional<std::int64_t> generation = readJsonPositiveInteger(bundle->value(QLatin1String("generation")));
        FUZZ_CHECK(generation && *generation <= 2147483647);
        if (asked) FUZZ_CHECK(*generation == *asked);
    }

    // From here the input serves as the payload of a command reply, which has to be a JSON object.
    // Other input ends the run, but only after both answer readers have seen it.
    const std::optional<QJsonObject> payload = parseJsonObject(bytes);
    if (!payload) return 0;
    // The frame size is the raw input length, so an object padded to 2305 bytes has to be refused
    // however well formed it is.
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(size);
    for (const char* type : {"message.ack", "message.mutation.ack"}) {
        for (const std::uint32_t kind : {1u, 2u, 3u, 4u}) {
            const std::optional<OutboundAcceptance> acceptance =
                readOutboundAcceptance(CommandReply{QLatin1String(type), *payload, frameBytes}, kind);
            if (!acceptance) continue;
            FUZZ_CHECK(frameBytes <= 2304);
            FUZZ_CHECK(isSentOutboundRecord(acceptance->record));
            // Equality binds both ways: kinds 3 and 4 are accepted only from the mutation
            // acknowledgement, kinds 1 and 2 only from message.ack.
            FUZZ_CHECK((kind >= 3) == (QLatin1String(type) == QLatin1String("message.mutation.ack")));
            if (kind == 3) FUZZ_CHECK(acceptance->revision >= 1);
            if (kind != 3) FUZZ_CHECK(acceptance->revision == 0);
        }
    }

    const OutboundMessageMutation mutation{QStringLiteral("0f000000-0000-4000-8000-000000000001"),
                                           QStringLiteral("0c0c0c0c-0000-4000-8000-00000000000c"),
                                           QStringLiteral("0d000000-0000-4000-8000-000000000001"), 1};
    if (isHideAcknowledgement(CommandReply{QStringLiteral("message.hide.ack"), *payload, frameBytes}, mutation)) {
        FUZZ_CHECK(frameBytes <= 2304);
        // The ids in the mutation are lower case and the payload's is lowered before comparing, so
        // an acknowledgement that spells the id in upper case may be taken.
        FUZZ_CHECK(payload->value(QLatin1String("clientMutationId")).toString().toLower() == mutation.mutationId);
        FUZZ_CHECK(!payload->value(QLatin1String("mutatedAt")).toString().isEmpty());
        // The second mutation differs only in the last digit of its id, so the reply just accepted
        // must now be refused.
        OutboundMessageMutation other = mutation;
        other.mutationId = QStringLiteral("0f000000-0000-4000-8000-000000000002");
        FUZZ_CHECK(!isHideAcknowledgement(CommandReply{QStringLiteral("message.hide.ack"), *payload, frameBytes}, other));
    }
    return 0;
}
