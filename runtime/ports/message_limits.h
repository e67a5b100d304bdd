// Every size limit of the message module: the bodies a person writes, the mutations that change
// them, the revisions they reach and the pages of history that show them. The headers of the
// rules, records and stores that use them include this one, so each name is defined only here.
// Stored rows and peers depend on these numbers: a limit changes only with a new format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::runtime {

// Message bodies.
inline constexpr std::size_t kMessageBodyMaxBytes = 5000;  // the message text rule: 1..5000 bytes of plaintext
inline constexpr std::size_t kReplyBodyMaxBytes = 4868;    // 5000 less the reply container's 132-byte fixed part

// Mutations and revisions.
inline constexpr std::size_t kMessageMutationTextMaxBytes = 1024;  // mutation id and mutated-at text, as the store takes them
// An edit's new body is a message body: the same 5000-byte text rule (the column's CHECK says 5000 too).
inline constexpr std::size_t kMessageEditReplacementMaxBytes = kMessageBodyMaxBytes;
inline constexpr std::uint32_t kMessageRevisionMax = 4294967294u;  // highest revision a message reaches, below uint32's maximum
// The error code an outbound mutation keeps from a failure or a service refusal: opaque text.
inline constexpr std::size_t kOutboundMutationErrorCodeMaxBytes = 1024;

// Local history pages.
inline constexpr std::uint32_t kLocalHistoryPageMaxLimit = 100;     // the largest page a view may ask for
inline constexpr std::size_t kLocalHistoryAnchorMaxBytes = 1024;    // the anchor item id a page starts from
inline constexpr std::size_t kLocalChatSummariesMaxChats = 100;   // conversations one chat-list read answers

}  // namespace vesk::runtime
