// The two JSON texts the service receives for an outgoing account message: the submission (the
// payload of "message.send") and the sealed-copy artifact inside it.
//
// Both are wire contracts written byte for byte: no whitespace, members in a fixed order, every
// string through escapeJsonString, numbers as unsigned decimals. A record keeps its submission
// text and the validator rewrites it to compare, so the writers never change their output.
#pragma once

#include "ports/account_artifact.h"
#include "ports/account_outbound_record.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime {

// How the escaper writes tab, line feed and carriage return: as \u0009, \u000a and \u000d (the
// account wire texts, fixed by their stored submissions) or as \t, \n and \r (the device
// enrolment body).
enum class JsonControlForm : std::uint32_t {
    unicodeOnly = 0,
    shortForms = 1,
};

// The one string escaper: a quoted literal in which bytes 0..31 become \u00XX (lower-case hex;
// tab, line feed and carriage return as `form` says), '"' and '\' are preceded by '\', and every
// other byte (127 and 128..255 too) is copied.
std::string escapeJsonString(std::string_view bytes, JsonControlForm form = JsonControlForm::unicodeOnly);

// {"generation":G,"scheme":"vesk-account-v2","cryptoVersion":2,"ciphertext":…,"nonce":…,"header":…}
std::string writeAccountArtifactJson(const AccountArtifact& artifact);

// The submission of a record that has a prepared part; empty text without one. Edit and revoke
// records use the mutation member order; every other kind the message member order.
std::string writeOutboundSubmissionJson(const AccountOutboundRecord& record);

}  // namespace vesk::runtime
