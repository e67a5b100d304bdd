// The envelopes and outside views the inbound store tests share: an envelope as the direct
// pipeline admits it (between the test parties), and a dump of every table to show that an
// operation left the database as it was.
#pragma once

#include "ports/inbound_envelope_record.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime::testing::inbound_store {

inline constexpr char kUser[] = "50000000-0000-4000-8000-000000000005";    // the recipient
inline constexpr char kDevice[] = "60000000-0000-4000-8000-000000000006";  // the recipient's device
inline constexpr char kSessionKey[] = "direct:v1:40000000-0000-4000-8000-000000000004:60000000";

// A live envelope of the test parties' chat, received at 2024-05-01T10:00:00Z with generation 3,
// message id "message-" + id and the given cursor.
InboundEnvelopeRecord liveEnvelope(std::string_view envelopeId, std::optional<std::string> cursor = std::nullopt);

// An establishing envelope (owner "2002", sender "1001" with its key material) whose session key
// is kSessionKey.
InboundEnvelopeRecord establishEnvelope(std::string_view envelopeId,
                                        std::optional<std::string> cursor = std::nullopt);

// Every row of every table, in a fixed order, as text.
std::string databaseDump(sqlite3* connection);

}  // namespace vesk::runtime::testing::inbound_store
