/*
 * Builds inbound envelope records for the store tests and turns a whole database into comparable
 * text. An establishing envelope starts as a live one and then gets its route, the sender's key
 * material and the owner, so both kinds share ids, session key and times. The dump first collects
 * the table names and then reads the tables one after the other; equal dumps before and after a
 * call show that it changed nothing.
 */
#include "inbound_store_support.h"

#include "runtime/support/test_parties.h"
#include "schema/sqlite_statement.h"

#include <vector>

namespace vesk::runtime::testing::inbound_store {

InboundEnvelopeRecord liveEnvelope(std::string_view envelopeId, std::optional<std::string> cursor) {
    InboundEnvelopeRecord envelope;
    envelope.envelopeId = std::string(envelopeId);
    envelope.conversationId = parties::kChatId;
    envelope.senderUserId = parties::kSenderUserId;
    envelope.senderDeviceId = parties::kSenderDeviceId;
    envelope.recipientUserId = kUser;
    envelope.recipientDeviceId = kDevice;
    envelope.ciphertext = {0x01, 0x02, 0x03};
    envelope.ciphertextFormat = "vesk-direct-v1";
    envelope.receivedAt = "2024-05-01T10:00:00Z";
    envelope.resumeCursor = std::move(cursor);
    envelope.messageId = "message-" + std::string(envelopeId);
    envelope.generation = 3;
    // Subtracting 1 drops the literal's terminating NUL, which would otherwise become part of the
    // key and no longer match it.
    envelope.sessionKey = std::vector<std::uint8_t>(kSessionKey, kSessionKey + sizeof kSessionKey - 1);
    return envelope;
}

InboundEnvelopeRecord establishEnvelope(std::string_view envelopeId, std::optional<std::string> cursor) {
    InboundEnvelopeRecord envelope = liveEnvelope(envelopeId, std::move(cursor));
    envelope.route = InboundEnvelopeRoute::establish;
    envelope.cryptoContext = InboundCryptoContext{parties::kSenderSecurityId, "identity-key", "signed-prekey",
                                                  "signed-prekey-signature", 1};
    envelope.ownerUserNumber = parties::kRecipientSecurityId;
    return envelope;
}

std::string databaseDump(sqlite3* connection) {
    std::vector<std::string> tables;
    {
        // The braces end this statement's life before the tables themselves are read.
        sqlite::Statement list(connection,
                               "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"
                               " ORDER BY name;");
        while (list.step() == SQLITE_ROW) {
            tables.push_back(list.columnText(0));
        }
    }
    std::string dump;
    for (const std::string& table : tables) {
        dump += "[" + table + "]\n";
        sqlite::Statement rows(connection, "SELECT * FROM \"" + table + "\";");
        while (rows.step() == SQLITE_ROW) {
            const int columns = sqlite3_column_count(rows.get());
            for (int column = 0; column < columns; ++column) {
                // The type number keeps values apart whose text is equal: the integer 1 gives
                // "1:1|" and the text '1' gives "3:1|".
                dump += std::to_string(rows.columnType(column)) + ":" + rows.columnText(column) + "|";
            }
            dump += "\n";
        }
    }
    return dump;
}

}  // namespace vesk::runtime::testing::inbound_store
