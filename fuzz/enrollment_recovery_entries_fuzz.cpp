// The device enrolment, recovery and device identity entries over whatever a C caller may pass.
// Two objects live for the whole process: an open, bound handle over the test host (load,
// completion, device identity) and a profile runtime object opened for a replacement-pending
// logout (the recovery entries and the profile completion). The first byte picks the entry; the
// input fills the header words, the fields and every view (pointing into the input's own bytes, or
// null, with a length the input chooses); the body copy gets a load result of the input's bytes.
// The device identity entry is never given the current generation, so no input retires it.
// Properties: no crash, sanitizer report or hang; a call that ran wrote a well-formed header, a
// status within the entry's table and nothing past the result's minimum; a refused call left the
// result as it was; the body copy answers one of its own codes and copies only a whole body.
#include "runtime/support/runtime_test_host.h"

#include "fuzz_check.h"
#include "fuzz_frame.h"
#include "fuzz_input.h"
#include "fuzz_open_handle.h"
#include "windows/logout_journal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vesk::runtime::testing;
namespace journal = vesk::windows_platform;

namespace {

// The object's user; views point at it for the whole process.
const std::string kProfileObjectUser = "6f1c2a4e-8b3d-4c5e-9f70-1a2b3c4d5e60";

// A profile whose logout intent waits for a replacement device, and the object opened for it.
struct ProfileObject {
    // Declared before `object`, and built before the constructor body runs, because the body takes
    // the database folder, the profile name and the host table from it.
    RuntimeTestHost host{"profile-r"};
    VeskRuntimeProfileRuntime* object = nullptr;

    // Takes one logout through the journal in a fixed order (admitted, answered, clearing,
    // cleared, replaced) and then opens the object for it. An early return leaves `object` null,
    // which the set-up check in LLVMFuzzerTestOneInput turns into an abort before any entry is
    // called.
    ProfileObject() {
        const std::string& user = kProfileObjectUser;
        const auto database = journal::openLogoutDatabase(host.logoutDirectory() + "/logout.sqlite3",
                                                          journal::LogoutDatabaseMode::openExisting);
        if (!database) return;
        const journal::LogoutIntent admitted =
            journal::upsertLogoutIntentForDevice(*database, host.profile, user, "3b2a1c0d-9e8f-4a7b-8c6d-5e4f3a2b1c0d");
        // The response has to name the intent just admitted, so the logout id and device id are
        // taken from `admitted` instead of being written out a second time.
        const std::string body = "{\"logoutId\":\"" + admitted.logoutId + "\",\"userId\":\"" + user +
                                 "\",\"deviceId\":\"" + admitted.deviceId + "\",\"committedAt\":\"2026-03-01T10:00:00Z\"}";
        journal::recordLogoutResponse(*database, host.profile, 200, body);
        journal::advanceLogoutIntent(*database, host.profile, journal::LogoutAdvanceStep::toClearing);
        journal::advanceLogoutIntent(*database, host.profile, journal::LogoutAdvanceStep::toCleared);
        if (journal::replaceLogoutIntent(*database, host.profile, admitted.logoutId, user).state !=
            journal::LogoutIntentState::replacementPending) {
            return;
        }
        // These views borrow `admitted.logoutId` and the global user string. `admitted` is a local
        // of this constructor, so the open call has to happen while it is still in scope.
        const VeskRuntimeOpenOptionsV1 options{sizeof options, 1, 0, 0, textView(admitted.logoutId), textView(user)};
        const VeskRuntimeText userId = textView(user);
        const VeskRuntimeHostV2 table = host.table();
        VeskRuntimeOpenResultV1 result{sizeof result, 1, 0, 0, 0, 0};
        // The return code and `result` are not read here; a null `object` is the one sign of
        // failure that the caller tests.
        vesk_runtime_handle_open_with_options_v2(&table, &options, &userId, &object, &result);
    }
};

// Built on the first call and shared by all later inputs, so whatever state one input leaves in
// the object is what the next one meets.
ProfileObject& profileObject() {
    static ProfileObject instance;
    return instance;
}

OpenHandle& runtime() { return processHandle(true); }

// Goes through viewInto so byte views get the same shapes as text views. With a pool of 10 bytes
// and a chosen length of 5000, a non-null view is clipped to 10, while a null view keeps 5000.
VeskRuntimeBytes bytesInto(FuzzInput& in, const std::string& pool) {
    const VeskRuntimeText text = viewInto(in, pool);
    return VeskRuntimeBytes{reinterpret_cast<const std::uint8_t*>(text.data), text.length};
}

// Header words for `version`, mostly well formed.
Words wordsFor(FuzzInput& in, std::uint32_t minimum, std::uint32_t version) {
    Words w = wordsFrom(in, minimum);
    // wordsFrom is called with its default version, so 1 here normally means the input left the
    // word alone. A 1 that the input picked itself is replaced as well; other values stay and
    // exercise the version check.
    if (w.version == 1) w.version = version;
    return w;
}

// A result after its call: refused, untouched; ran, a well-formed header of `version`, the status
// word within 0..maxStatus and the tail as it was.
template <typename Result>
void checkResult(const Framed<Result>& after, const std::vector<std::uint8_t>& before, std::uint32_t code,
                 std::uint32_t version, std::size_t statusOffset, std::uint32_t maxStatus) {
    FUZZ_CHECK(code <= VESK_RUNTIME_RETURN_HANDLE_CLOSING);
    if (code != VESK_RUNTIME_RETURN_RAN) {
        // Compares the whole frame, tail included, so a refused call may not even normalise a
        // header word.
        FUZZ_CHECK(std::memcmp(after.bytes, before.data(), sizeof after.bytes) == 0);
        return;
    }
    Words w;
    std::memcpy(&w, after.bytes, sizeof w);
    Words was;
    std::memcpy(&was, before.data(), sizeof was);
    // The size word is compared with what the caller passed, not with sizeof(Result): a caller
    // that announced the minimum plus 5 must get the minimum plus 5 back.
    FUZZ_CHECK(w.size == was.size && w.version == version && w.reserved0 == 0 && w.reserved1 == 0);
    std::uint32_t status = 0;
    // Read by offset because the result types share no base that names the field. Callers pass 16
    // when the status directly follows the four header words and 24 when eight more bytes come
    // between.
    std::memcpy(&status, after.bytes + statusOffset, sizeof status);
    FUZZ_CHECK(status <= maxStatus);
    // Holds even when the caller's size word covers the tail: an entry writes its own struct and
    // no further.
    FUZZ_CHECK(std::memcmp(after.bytes + sizeof(Result), before.data() + sizeof(Result), kTail) == 0);
}

template <typename Result>
std::vector<std::uint8_t> snapshot(const Framed<Result>& result) {
    // Copies the frame with its tail, the length checkResult compares. Take it after the last edit
    // to the result and before the call, or the harness's own writes would look like the entry's.
    return {result.bytes, result.bytes + sizeof result.bytes};
}

void load(FuzzInput& in, const std::string& pool) {
    OpenHandle& rt = runtime();
    Framed<VeskRuntimeLoadDeviceEnrollmentRequestV2> request(
        in, wordsFor(in, sizeof(VeskRuntimeLoadDeviceEnrollmentRequestV2), 2));
    // Three of four selector values give the current generation, so most calls get beyond that
    // comparison; the eight-byte read happens only on the other branch. An exhausted input reads
    // zero and lands there, with generation 0.
    request.get()->generation = (in.u8() & 3) != 0 ? rt.generation : in.i64();
    // Framed has filled the request with raw input bytes, so a view field holds a wild pointer
    // until it is assigned. Any view added to a request must be set like this before the call, or
    // the entry would read an arbitrary address.
    request.get()->accountId = (in.u8() & 1) != 0 ? viewInto(in, pool) : textView(rt.host.profile);
    Framed<VeskRuntimeLoadDeviceEnrollmentResultV2> result(in, wordsFor(in, sizeof(VeskRuntimeLoadDeviceEnrollmentResultV2), 2));
    const auto before = snapshot(result);
    const std::uint32_t code = vesk_runtime_handle_load_device_enrollment_v2(rt.handle, request.get(), result.get());
    checkResult(result, before, code, 2, 16, VESK_RUNTIME_LOAD_ENROLLMENT_STALE_GENERATION);
    if (code != VESK_RUNTIME_RETURN_RAN) return;
    const VeskRuntimeLoadDeviceEnrollmentResultV2 r = result.value();
    // Both lengths must fit their arrays, since a C caller will use them to read from the struct.
    FUZZ_CHECK(r.reserved2 == 0 && r.deviceIdLength <= sizeof r.deviceId && r.requestBodyLength <= sizeof r.requestBody);
    // This status lies inside the range checkResult accepts, but the load entry may not answer it.
    // validateOrPrepare shares the same status table and does not exclude it.
    FUZZ_CHECK(r.status != VESK_RUNTIME_LOAD_ENROLLMENT_NOT_CONFIRMED);
}

void fillCompletion(FuzzInput& in, const std::string& pool, VeskRuntimeCompleteDeviceEnrollmentRequestV3& q,
                    const std::string& profile) {
    q.revision = (in.u8() & 1) != 0 ? 1 : static_cast<std::uint64_t>(in.i64());
    // The remainder keeps the outcome within 0..7 and the error code below within 0..19, so a byte
    // of 10 gives outcome 2. Whole random words would rarely fall on small codes.
    q.outcome = in.u8() % 8;
    q.errorCode = in.u8() % 20;
    q.accountId = (in.u8() & 1) != 0 ? viewInto(in, pool) : textView(profile);
    q.deviceId = viewInto(in, pool);
    q.requestBody = viewInto(in, pool);
    q.serverDeviceId = (in.u8() & 1) != 0 ? viewInto(in, pool) : VeskRuntimeText{nullptr, 0};
}

void complete(FuzzInput& in, const std::string& pool, bool onObject) {
    OpenHandle& rt = runtime();
    ProfileObject& po = profileObject();
    Framed<VeskRuntimeCompleteDeviceEnrollmentRequestV3> request(
        in, wordsFor(in, sizeof(VeskRuntimeCompleteDeviceEnrollmentRequestV3), 3));
    // The profile object is mostly given generation 0 and sometimes any value, while the bound
    // handle gets its current generation, so its calls vary in the other fields.
    request.get()->generation = onObject ? ((in.u8() & 3) != 0 ? 0 : in.i64()) : rt.generation;
    fillCompletion(in, pool, *request.get(), onObject ? po.host.profile : rt.host.profile);
    Framed<VeskRuntimeCompleteDeviceEnrollmentResultV3> result(
        in, wordsFor(in, sizeof(VeskRuntimeCompleteDeviceEnrollmentResultV3), 3));
    // Cleared for half of the selector bytes, otherwise left as input bytes. It is done before the
    // snapshot because a refused call must return this word exactly as it was.
    if ((in.u8() & 1) != 0) result.get()->reserved2 = 0;
    const auto before = snapshot(result);
    const std::uint32_t code =
        onObject ? vesk_runtime_handle_complete_profile_enrollment_v3(po.object, request.get(), result.get())
                 : vesk_runtime_handle_complete_device_enrollment_v3(rt.handle, request.get(), result.get());
    checkResult(result, before, code, 3, 16, VESK_RUNTIME_COMPLETE_ENROLLMENT_STALE_OPERATION);
    // checkResult sets only an upper bound, so a status left at 0 would pass there; this adds the
    // lower one.
    if (code == VESK_RUNTIME_RETURN_RAN) FUZZ_CHECK(result.value().status >= 1 && result.value().reserved2 == 0);
}

void copyBody(FuzzInput& in) {
    Framed<VeskRuntimeLoadDeviceEnrollmentResultV2> loaded(in, wordsFor(in, sizeof(VeskRuntimeLoadDeviceEnrollmentResultV2), 2));
    VeskRuntimeLoadDeviceEnrollmentResultV2* r = loaded.get();
    if ((in.u8() & 3) != 0) r->reserved2 = 0;
    // Usually reduces the length to 0..capacity + 1, which reaches an empty body, a full one and
    // one byte too many. One selector value in four leaves the raw length in place.
    if ((in.u8() & 3) != 0) r->requestBodyLength %= sizeof r->requestBody + 2;
    std::vector<std::uint8_t> buffer(in.u16() % (sizeof r->requestBody + 2), 0xEE);
    // Starts at a value no accepted body length can have, so the checks below fail if the entry
    // did not write it. With a null length pointer it stays so, and a call that claims to have run
    // is caught.
    std::uint64_t length = 0xFFFFFFFFFFFFFFFFu;
    const std::uint8_t shape = in.u8();
    VeskRuntimeHostBuffer out{(shape & 1) != 0 ? nullptr : buffer.data(), buffer.size(),
                              (shape & 2) != 0 ? nullptr : &length};
    const std::uint32_t code = vesk_runtime_copy_enrollment_body_v2(r, (shape & 4) != 0 ? nullptr : &out);
    FUZZ_CHECK(code <= VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO || code == VESK_RUNTIME_COPY_BODY_BUFFER_TOO_SMALL ||
               code == VESK_RUNTIME_COPY_BODY_INVALID_RESULT);
    if (code == VESK_RUNTIME_RETURN_RAN) {
        FUZZ_CHECK(length == r->requestBodyLength);
        FUZZ_CHECK(length == 0 || std::memcmp(buffer.data(), r->requestBody, length) == 0);
    }
    // A refusal for space still reports the full length, so the caller can size a second attempt:
    // a 40-byte body and a 16-byte buffer must give 40.
    if (code == VESK_RUNTIME_COPY_BODY_BUFFER_TOO_SMALL) FUZZ_CHECK(length == r->requestBodyLength && length > buffer.size());
}

void readDeviceIdentity(FuzzInput& in, const std::string& pool) {
    OpenHandle& rt = runtime();
    Framed<VeskRuntimeReadDeviceIdentityRequestV1> request(in, wordsFor(in, sizeof(VeskRuntimeReadDeviceIdentityRequestV1), 1));
    // Adds 1 to 256, so a current generation of 5 becomes 6..261 and cannot match whatever byte
    // the input holds.
    request.get()->generation = rt.generation + 1 + in.u8();
    request.get()->userId = viewInto(in, pool);
    Framed<VeskRuntimeReadDeviceIdentityResultV1> result(in, wordsFor(in, sizeof(VeskRuntimeReadDeviceIdentityResultV1), 1));
    if ((in.u8() & 3) != 0) result.get()->reserved2 = 0;
    const auto before = snapshot(result);
    const std::uint32_t code = vesk_runtime_handle_read_device_identity_v1(rt.handle, request.get(), result.get());
    checkResult(result, before, code, 1, 16, VESK_RUNTIME_DEVICE_IDENTITY_CALLER_HOLDS_LEASE);
    if (code == VESK_RUNTIME_RETURN_RAN) {
        const std::uint32_t status = result.value().status;
        // Narrower than the table bound above: with a generation that cannot match, the entry may
        // find fault with the user or the generation, and any other status would mean it went
        // further.
        FUZZ_CHECK(status == VESK_RUNTIME_DEVICE_IDENTITY_INVALID_USER || status == VESK_RUNTIME_DEVICE_IDENTITY_NOT_CURRENT);
    }
}

// Both entries take the same version 1 request, so one builder serves them; they differ in the
// result type, its version (2 for prepare, 1 for validate) and the status table.
void validateOrPrepare(FuzzInput& in, const std::string& pool, bool prepare) {
    ProfileObject& po = profileObject();
    Framed<VeskRuntimeValidateRecoveryRequestV1> request(in, wordsFor(in, sizeof(VeskRuntimeValidateRecoveryRequestV1), 1));
    request.get()->securityAccountId = viewInto(in, pool);
    request.get()->keyGeneration = in.u32();
    if ((in.u8() & 3) != 0) request.get()->reserved2 = 0;
    if (prepare) {
        Framed<VeskRuntimePrepareRecoveryEnrollmentResultV2> result(
            in, wordsFor(in, sizeof(VeskRuntimePrepareRecoveryEnrollmentResultV2), 2));
        if ((in.u8() & 3) != 0) result.get()->reserved2 = 0;
        const auto before = snapshot(result);
        const std::uint32_t code = vesk_runtime_handle_prepare_recovery_enrollment_v1(po.object, request.get(), result.get());
        checkResult(result, before, code, 2, 16, VESK_RUNTIME_LOAD_ENROLLMENT_STALE_GENERATION);
        return;
    }
    Framed<VeskRuntimeValidateRecoveryResultV1> result(in, wordsFor(in, sizeof(VeskRuntimeValidateRecoveryResultV1), 1));
    if ((in.u8() & 3) != 0) result.get()->reserved2 = 0;
    const auto before = snapshot(result);
    const std::uint32_t code = vesk_runtime_handle_validate_recovery_v1(po.object, request.get(), result.get());
    checkResult(result, before, code, 1, 16, VESK_RUNTIME_VALIDATE_RECOVERY_CONFIRMED);
}

void recoverMaster(FuzzInput& in, const std::string& pool) {
    ProfileObject& po = profileObject();
    Framed<VeskRuntimeAccountCeremonyRequestV2> request(in, wordsFor(in, sizeof(VeskRuntimeAccountCeremonyRequestV2), 2));
    VeskRuntimeAccountCeremonyRequestV2* q = request.get();
    if ((in.u8() & 3) != 0) q->generation = 0;
    if ((in.u8() & 3) != 0) q->bootstrapMode = VESK_RUNTIME_BOOTSTRAP_RECOVERY;
    if ((in.u8() & 3) != 0) q->reserved2 = 0;
    q->enrollmentText = viewInto(in, pool);
    // Mostly the user the object was opened for, so that the fields after it are reached more
    // often; the rest of the time any view, including null.
    q->userId = (in.u8() & 3) != 0 ? textView(kProfileObjectUser) : viewInto(in, pool);
    q->securityAccountId = viewInto(in, pool);
    q->bundleText = viewInto(in, pool);
    q->secret = bytesInto(in, pool);
    q->escrowPublicKey = bytesInto(in, pool);
    q->escrowNonce = bytesInto(in, pool);
    q->escrowSalt = bytesInto(in, pool);
    q->escrowBlob = bytesInto(in, pool);
    Framed<VeskRuntimeAccountCeremonyResultV2> result(in, wordsFor(in, sizeof(VeskRuntimeAccountCeremonyResultV2), 2));
    const auto before = snapshot(result);
    const std::uint32_t code = vesk_runtime_handle_recover_account_master_v2(po.object, q, result.get());
    // The status sits at offset 24 in this result, not 16 as in the enrolment results; the wrong
    // offset would test an unrelated word.
    checkResult(result, before, code, 2, 24, VESK_RUNTIME_ACCOUNT_ROLLED_BACK);
}

void signProof(FuzzInput& in, const std::string& pool) {
    ProfileObject& po = profileObject();
    Framed<VeskRuntimeSignRecoveryProofRequestV2> request(in, wordsFor(in, sizeof(VeskRuntimeSignRecoveryProofRequestV2), 2));
    VeskRuntimeSignRecoveryProofRequestV2* q = request.get();
    if ((in.u8() & 3) != 0) q->generation = 0;
    if ((in.u8() & 3) != 0) q->reserved2 = 0;
    q->userId = (in.u8() & 3) != 0 ? textView(kProfileObjectUser) : viewInto(in, pool);
    q->securityAccountId = viewInto(in, pool);
    q->deviceId = viewInto(in, pool);
    q->challenge = bytesInto(in, pool);
    Framed<VeskRuntimeSignRecoveryProofResultV2> result(in, wordsFor(in, sizeof(VeskRuntimeSignRecoveryProofResultV2), 2));
    const auto before = snapshot(result);
    const std::uint32_t code = vesk_runtime_handle_sign_recovery_proof_v2(po.object, q, result.get());
    checkResult(result, before, code, 2, 24, VESK_RUNTIME_ACCOUNT_ROLLED_BACK);
    if (code == VESK_RUNTIME_RETURN_RAN) {
        const VeskRuntimeSignRecoveryProofResultV2 r = result.value();
        FUZZ_CHECK(r.status >= 1 && r.reserved2 == 0 && r.reserved3 == 0);
        // The length word began as input bytes, so a zero here shows the entry wrote it. Without a
        // signature, a caller must not be told there are bytes to read.
        FUZZ_CHECK(r.status == VESK_RUNTIME_SIGN_RECOVERY_SIGNED ? r.signatureLength >= 8 && r.signatureLength <= 72
                                                                : r.signatureLength == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both objects are built on the first input, ahead of any read from it; on later inputs these
    // lines are just null tests.
    FUZZ_SET_UP(runtime().handle != nullptr, "an open handle");
    FUZZ_SET_UP(profileObject().object != nullptr, "a profile runtime object");
    FuzzInput in(data, size);
    const std::uint8_t pick = in.u8() % 9;
    // Read straight after the pick, so the remaining bytes choose headers and fields. A length of
    // 30000 takes 20000 bytes and leaves the rest for those reads. The string must outlive the
    // call below, as the views point into it.
    const std::string pool = in.bytes(20000);
    switch (pick) {
        case 0: load(in, pool); break;
        case 1: complete(in, pool, false); break;
        case 2: complete(in, pool, true); break;
        case 3: copyBody(in); break;
        case 4: readDeviceIdentity(in, pool); break;
        case 5: validateOrPrepare(in, pool, false); break;
        case 6: validateOrPrepare(in, pool, true); break;
        case 7: recoverMaster(in, pool); break;
        // Takes the remaining pick, 8. A new entry needs its own case and a larger divisor above,
        // or it is never chosen.
        default: signProof(in, pool); break;
    }
    return 0;
}
