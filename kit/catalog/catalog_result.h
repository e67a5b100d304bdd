// What a catalogue operation answers: a value, or none and why (CatalogFailure). A result that is
// not a failure carries the neutral failure {Local, Invalid, Protocol}, as does a failure with no
// request at fault (the runtime missing or changed, local work failed).
#pragma once

#include "kit/catalog/chat_client.h"
#include "kit/catalog/contact_client.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace vesk::kit {

// Where a catalogue operation failed (CatalogFailure::source); every result that is not a failure
// carries Local with ChatFailure::Invalid and ContactOutcome::Protocol.
enum class CatalogSource : std::int32_t {
    Local = 0,           // no request failed: the runtime was missing or changed, or local work failed
    ChatRequest = 1,     // a chat call failed (CatalogFailure::chat says why)
    ContactRequest = 2,  // a people call failed (CatalogFailure::contact says why)
    LocalRemoval = 3,    // the local-only removal of a chat could not be recorded
};

struct CatalogFailure {
    CatalogSource source = CatalogSource::Local;
    // The chat call's failure with ChatRequest; Invalid (5) otherwise, except UnusableToken (0)
    // with ContactRequest.
    ChatFailure chat = ChatFailure::Invalid;
    // The people call's outcome with ContactRequest; Protocol (11) otherwise.
    ContactOutcome contact = ContactOutcome::Protocol;

    friend bool operator==(const CatalogFailure&, const CatalogFailure&) = default;
};

inline constexpr CatalogFailure kNoCatalogFailure{};

inline CatalogFailure chatRequestFailure(ChatFailure failure) {
    return CatalogFailure{CatalogSource::ChatRequest, failure, ContactOutcome::Protocol};
}
inline CatalogFailure contactRequestFailure(ContactOutcome outcome) {
    return CatalogFailure{CatalogSource::ContactRequest, ChatFailure::UnusableToken, outcome};
}
inline constexpr CatalogFailure kLocalRemovalFailure{CatalogSource::LocalRemoval, ChatFailure::Invalid,
                                                      ContactOutcome::Protocol};

template <typename T>
struct CatalogResult {
    std::optional<T> value;
    CatalogFailure failure;

    static CatalogResult success(T result) { return CatalogResult{std::optional<T>(std::move(result)), kNoCatalogFailure}; }
    static CatalogResult failed(CatalogFailure why = kNoCatalogFailure) { return CatalogResult{std::nullopt, why}; }
};

}  // namespace vesk::kit
