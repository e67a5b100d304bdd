// The logout journal's C entries over whatever a C caller or its host may pass. The first byte
// picks one of:
// 0. update, update_if, advance or replace on a journal (or a null one) with fuzzer-chosen struct
//    words, reserved words, views and effect answers;
// 1. open or resume through a scripted host: its answers and lengths for the logout folder, the
//    folder text, the protect answers, the profile and user views;
// 2. next and prepare with fuzzer-chosen paths inside a temporary folder and cursors.
// Properties: no crash, sanitizer report or hang; the return code is the first failed check in
// argument order (null 1, size 2, version 3, reserved 4), a refused call leaves the result's bytes
// as they were, and a call that ran writes a well-formed header, a status of the entry's table
// and nothing past the minimum; a journal is handed out exactly with an intent's state, and
// every call that hands none out leaves the profile's owner lock free.
#include <vesk/runtime.h>

#include "windows/logout_journal.h"
#include "windows/profile_owner_lock.h"

#include "fuzz_check.h"
#include "fuzz_frame.h"
#include "fuzz_input.h"
#include "fuzz_temp_folder.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

using namespace vesk::windows_platform;

namespace {

// `alice` is the profile hostCase opens by default and whose owner lock it probes after each call.
// It must stay different from `held`, because the journal kept open for `held` would otherwise
// make that probe unreliable.
constexpr char kProfile[] = "alice";
constexpr char kHeld[] = "held";
// journalCase passes this text with a literal length of 36, so a change to its length has to be
// made there as well.
constexpr char kUser[] = "11111111-1111-4111-8111-111111111111";
constexpr char kDevice[] = "33333333-3333-4333-8333-333333333333";

// The view borrows the string's bytes and carries no terminator, so the string must outlive the
// call that receives the view. Passing a temporary would leave a dangling pointer once the
// statement ends.
VeskRuntimeText textView(const std::string& text) {
    return VeskRuntimeText{text.data(), text.size()};
}

// A logout folder with a journal and one journal held open for kHeld throughout.
class Folder {
public:
    // The order matters: the database is created and given an intent for `held` before
    // vesk_logout_journal_open runs. Open hands out a journal only when there is an intent state
    // to report, so without the upsert held_ would stay null and the set-up would fail.
    Folder() {
        root_ = std::filesystem::canonical(folder_.path()).string();
        directory_ = root_ + "/logout-v1";
        FUZZ_SET_UP(::mkdir(directory_.c_str(), 0700) == 0, "logout folder");
        auto journal = openLogoutDatabase(directory_ + "/logout.sqlite3", LogoutDatabaseMode::create);
        FUZZ_SET_UP(journal && upsertLogoutIntentForDevice(*journal, kHeld, kUser, kDevice).state ==
                                   LogoutIntentState::admitted,
                    "journal");
        const VeskRuntimeLogoutHostV1 host = hostFor(kHeld);
        // The result states its own size and version 1 and has zero reserved words, because the
        // entry refuses any other header before it does any work.
        VeskRuntimeResumeLogoutResultV1 result{sizeof result, 1, 0, 0, 0, 0, {}, {}, {}, {}};
        FUZZ_SET_UP(vesk_logout_journal_open(&host, &held_, &result) == 0 && held_ != nullptr, "held journal");
    }
    const std::string& root() const { return root_; }
    const std::string& directory() const { return directory_; }
    VeskLogoutJournal* held() const { return held_; }

    // Follows the two-call buffer protocol. The length is written even when the copy is refused,
    // so a caller can ask with no buffer, learn the size and ask again. With a 30-byte path, a
    // capacity of 29 answers BUFFER_TOO_SMALL and 30 succeeds; no terminator is counted or
    // written.
    static int32_t directoryOf(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* out) {
        const std::string& text = static_cast<Folder*>(userData)->directory_;
        *out->length = text.size();
        if (out->data == nullptr || out->capacity < text.size()) return VESK_RUNTIME_HOST_BUFFER_TOO_SMALL;
        std::memcpy(out->data, text.data(), text.size());
        return VESK_RUNTIME_HOST_SUCCESS;
    }
    static int32_t protect(void*, const VeskRuntimeText*, uint32_t) { return VESK_RUNTIME_HOST_SUCCESS; }

private:
    // The host borrows `this` as its user data and the profile's characters, so both must stay
    // valid while the host is in use. The single Folder is a static object and kHeld is a
    // constant, which satisfies that.
    VeskRuntimeLogoutHostV1 hostFor(const char* profile) {
        return {sizeof(VeskRuntimeLogoutHostV1), 1, 0, 0, {profile, std::strlen(profile)}, this, &directoryOf, &protect};
    }

    FuzzTempFolder folder_;
    std::string root_;
    std::string directory_;
    VeskLogoutJournal* held_ = nullptr;
};

// Built on first use and then shared by all three cases for the life of the process. What one
// input writes to the journal is therefore still there for the next, and an outcome can depend on
// the inputs that ran before it.
Folder& folder() {
    static Folder instance;
    return instance;
}

// One upper bound is enough because the status is unsigned and REPLACED is taken as the highest
// value of the table. A status added after it would have to move this bound.
bool isResumeStatus(std::uint32_t status) {
    return status <= VESK_LOGOUT_STATUS_REPLACED;
}

// Predicts the code for the result argument alone: the header words first, then reserved2, which
// is looked at only once the header has passed. Callers use it after the request's checks, since
// the result comes last in argument order.
template <typename Result>
std::uint32_t expectedResult(const Words& w, const Framed<Result>& result) {
    const std::uint32_t checked = expectedCheck(&w, sizeof(Result));
    if (checked != VESK_RUNTIME_RETURN_RAN) return checked;
    return result.value().reserved2 == 0 ? VESK_RUNTIME_RETURN_RAN : VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO;
}

// Names the one effect that is to fail. A value that matches no effect number lets them all
// succeed.
struct EffectScript {
    std::uint8_t failing;
};

// The user data is an integer carrying the address of an EffectScript on journalCase's stack, so
// the script must live until advance returns. An answer of 0 reports failure and 1 success.
int32_t effect(uint64_t userData, uint32_t which, const VeskRuntimeText*, const VeskRuntimeText*, const VeskRuntimeText*) {
    const auto* script = reinterpret_cast<const EffectScript*>(static_cast<std::uintptr_t>(userData));
    FUZZ_CHECK(which >= VESK_LOGOUT_EFFECT_FIRST && which <= VESK_LOGOUT_EFFECT_FOURTH);
    return which == script->failing ? 0 : 1;
}

// The low two bits of `which` pick the operation, bit 2 a null journal and bit 3 a user id from
// the input. For example, 6 is update_if on a null journal, and 8 is update with an input-chosen
// user id. Each branch settles the expected code and copies the result's bytes before the call, so
// that a refused call can be compared with what was there.
void journalCase(FuzzInput& in) {
    Folder& f = folder();
    const std::uint8_t which = in.u8();
    VeskLogoutJournal* journal = (which & 4) ? nullptr : f.held();
    const Words resultWords = wordsFrom(in, sizeof(VeskRuntimeResumeLogoutResultV1));
    Framed<VeskRuntimeResumeLogoutResultV1> result(in, resultWords);
    std::uint8_t before[sizeof result.bytes];
    const std::string first = in.bytes(64), second = in.bytes(600);
    std::uint32_t code = 0;
    // A null journal settles the expected code at once. Each later step runs only while the code
    // is still RAN, so the first failure wins: a null journal with a wrong request size still
    // expects NULL_POINTER.
    std::uint32_t expected = journal == nullptr ? VESK_RUNTIME_RETURN_NULL_POINTER : VESK_RUNTIME_RETURN_RAN;
    switch (which % 4) {
        case 0:
        case 1: {
            const Words words = wordsFrom(in, sizeof(VeskLogoutJournalUpdateRequestV1));
            Framed<VeskLogoutJournalUpdateRequestV1> request(in, words);
            // The views are set after the frame is built, so they point at live strings whatever
            // the frame held. `first` and `second` are declared outside the switch and outlive the
            // call.
            request.get()->logoutId = textView(first);
            request.get()->userId = (which & 8) ? textView(second) : VeskRuntimeText{kUser, 36};
            if (expected == VESK_RUNTIME_RETURN_RAN) expected = expectedCheck(&words, sizeof(VeskLogoutJournalUpdateRequestV1));
            if (expected == VESK_RUNTIME_RETURN_RAN) expected = expectedResult(resultWords, result);
            std::memcpy(before, result.bytes, sizeof before);
            code = (which % 4 == 0 ? vesk_logout_journal_update : vesk_logout_journal_replace)(journal, request.get(),
                                                                                             result.get());
            break;
        }
        case 2: {
            const Words words = wordsFrom(in, sizeof(VeskLogoutJournalUpdateIfRequestV1));
            Framed<VeskLogoutJournalUpdateIfRequestV1> request(in, words);
            request.get()->body = textView(second);
            // Half of the draws fix the status code at 200, and another half clear reserved2.
            // Without the second, a non-zero reserved2 in the frame would have the call refused
            // before the body mattered.
            if (in.u8() & 1) request.get()->statusCode = 200;
            if (in.u8() & 1) request.get()->reserved2 = 0;
            if (expected == VESK_RUNTIME_RETURN_RAN) expected = expectedCheck(&words, sizeof(VeskLogoutJournalUpdateIfRequestV1));
            if (expected == VESK_RUNTIME_RETURN_RAN && request.value().reserved2 != 0) {
                expected = VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO;
            }
            if (expected == VESK_RUNTIME_RETURN_RAN) expected = expectedResult(resultWords, result);
            std::memcpy(before, result.bytes, sizeof before);
            code = vesk_logout_journal_update_if(journal, request.get(), result.get());
            break;
        }
        default: {
            const Words words = wordsFrom(in, sizeof(VeskLogoutJournalAdvanceRequestV1));
            Framed<VeskLogoutJournalAdvanceRequestV1> request(in, words);
            EffectScript script{static_cast<std::uint8_t>(in.u8() % 6)};
            request.get()->userData = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&script));
            // One draw in eight passes no callback. The expected code is not adjusted for it, so a
            // null effect must come back as a call that ran, with the outcome in the status and
            // not as an argument error.
            request.get()->effect = (in.u8() % 8 == 0) ? nullptr : &effect;
            if (expected == VESK_RUNTIME_RETURN_RAN) expected = expectedCheck(&words, sizeof(VeskLogoutJournalAdvanceRequestV1));
            if (expected == VESK_RUNTIME_RETURN_RAN) expected = expectedResult(resultWords, result);
            std::memcpy(before, result.bytes, sizeof before);
            code = vesk_logout_journal_advance(journal, request.get(), result.get());
            break;
        }
    }
    checkFrameWritten(result, before, code, expected);
    if (code == VESK_RUNTIME_RETURN_RAN) {
        const VeskRuntimeResumeLogoutResultV1 r = result.value();
        // The held journal already has its intent and its owner lock, so neither a missing intent
        // nor a busy owner is a possible answer here.
        FUZZ_CHECK(isResumeStatus(r.status) && r.status != VESK_LOGOUT_STATUS_NO_INTENT &&
                   r.status != VESK_LOGOUT_STATUS_OWNER_BUSY);
    }
}

// A host whose answers are fixed before the call. The two-element arrays match the most calls
// allowed for each callback, and the counters select the next answer.
struct HostScript {
    std::int32_t answers[2];
    std::uint64_t lengths[2];
    std::string text;
    std::int32_t protectAnswers[2];
    int calls = 0;
    int protects = 0;

    static int32_t directoryOf(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* out) {
        HostScript& s = *static_cast<HostScript*>(userData);
        const int call = s.calls++;
        // This check has to come before the arrays are indexed: a third request for the folder
        // would read past their end.
        FUZZ_CHECK(call < 2);
        // Only the second call delivers text, cut to the capacity offered. The length reported
        // next comes from the script and may disagree with the bytes copied, which tests how the
        // caller treats a host that misstates it.
        if (call == 1) std::memcpy(out->data, s.text.data(), std::min<std::size_t>(s.text.size(), out->capacity));
        *out->length = s.lengths[call];
        return s.answers[call];
    }
    static int32_t protect(void* userData, const VeskRuntimeText*, uint32_t mode) {
        HostScript& s = *static_cast<HostScript*>(userData);
        // The modes must arrive in sequence: PREPARE on the first call and the value after it on
        // the second. A repeated, swapped or third call fails the check before an answer is read.
        FUZZ_CHECK(mode == static_cast<std::uint32_t>(VESK_RUNTIME_PROTECT_PREPARE + s.protects) && s.protects < 2);
        return s.protectAnswers[s.protects++];
    }
};

// Bit 0 of `which` selects resume over open, bit 1 a folder text from the input, bit 2 an honest
// host, and bits 3 and 4 an input-chosen profile and user. For example, 4 opens `alice` in the
// real folder through a host that follows the buffer protocol, while 5 resumes with the same host.
void hostCase(FuzzInput& in) {
    Folder& f = folder();
    const std::uint8_t which = in.u8();
    HostScript script;
    script.text = (which & 2) ? in.bytes(4000) : f.directory();
    const bool honest = which & 4;
    for (int i = 0; i < 2; ++i) {
        // An honest host first says the buffer is too small and then succeeds, with the true
        // length both times. Otherwise each answer is a number from 0 to 8 and each length any
        // 16-bit value, independent of the text.
        script.answers[i] = honest ? (i == 0 ? VESK_RUNTIME_HOST_BUFFER_TOO_SMALL : VESK_RUNTIME_HOST_SUCCESS)
                                   : static_cast<std::int32_t>(in.u8() % 9);
        script.lengths[i] = honest ? script.text.size() : in.u16();
        script.protectAnswers[i] = (in.u8() % 8 == 0) ? VESK_RUNTIME_HOST_FAILURE : VESK_RUNTIME_HOST_SUCCESS;
    }
    const std::string profile = (which & 8) ? in.bytes(1100) : std::string(kProfile);
    const std::string user = (which & 16) ? in.bytes(40) : std::string(kUser);
    const Words hostWords = wordsFrom(in, sizeof(VeskRuntimeLogoutHostV1));
    Framed<VeskRuntimeLogoutHostV1> host(in, hostWords);
    host.get()->profile = textView(profile);
    host.get()->userData = &script;
    // A missing callback does not change the expected code either: with valid headers the entry
    // must still run and report a status.
    host.get()->logoutDirectory = (in.u8() % 16 == 0) ? nullptr : &HostScript::directoryOf;
    host.get()->protect = &HostScript::protect;
    const Words resultWords = wordsFrom(in, sizeof(VeskRuntimeResumeLogoutResultV1));
    Framed<VeskRuntimeResumeLogoutResultV1> result(in, resultWords);
    std::uint8_t before[sizeof result.bytes];
    std::memcpy(before, result.bytes, sizeof before);

    std::uint32_t expected = expectedCheck(&hostWords, sizeof(VeskRuntimeLogoutHostV1));
    if (expected == VESK_RUNTIME_RETURN_RAN) expected = expectedResult(resultWords, result);
    VeskLogoutJournal* journal = nullptr;
    const VeskRuntimeText userView = textView(user);
    const std::uint32_t code = (which & 1) ? vesk_runtime_handle_resume_logout_v1(host.get(), &userView, &journal, result.get())
                                           : vesk_logout_journal_open(host.get(), &journal, result.get());
    checkFrameWritten(result, before, code, expected);
    const VeskRuntimeResumeLogoutResultV1 r = result.value();
    if (code == VESK_RUNTIME_RETURN_RAN) {
        FUZZ_CHECK(isResumeStatus(r.status));
        // Groups the statuses that describe a stored intent: ADMITTED, and everything from
        // COMMITTED upwards. Open must return a journal for exactly these; resume is held to a
        // narrower range and may return none.
        const bool state = r.status == VESK_LOGOUT_STATUS_ADMITTED || r.status >= VESK_LOGOUT_STATUS_COMMITTED;
        if (which & 1) {
            // resume hands out only a clearing, cleared or replacement-pending intent's journal
            FUZZ_CHECK(journal == nullptr || (r.status >= VESK_LOGOUT_STATUS_CLEARING &&
                                              r.status <= VESK_LOGOUT_STATUS_REPLACEMENT_PENDING));
        } else {
            FUZZ_CHECK((journal != nullptr) == state);
        }
    } else {
        FUZZ_CHECK(journal == nullptr);
    }
    // Close also runs when no journal was handed out, so it must accept a null one and answer 0.
    // It has to precede the lock probe below, because a journal still open for `alice` would keep
    // that profile busy.
    FUZZ_CHECK(vesk_logout_journal_close(&journal) == 0 && journal == nullptr);
    // Nothing kept the profile's lock.
    FUZZ_CHECK(lockProfileOwner(f.directory(), kProfile, 0).status != ProfileOwnerStatus::busy);
}

void pathCase(FuzzInput& in) {
    Folder& f = folder();
    const std::uint8_t which = in.u8();
    // Bit 1 chooses between a path built from input bytes under the root and the real database,
    // where the cursor walk has at least the intent for `held` to meet.
    const std::string path = (which & 2) ? f.root() + "/" + in.bytes(100) : f.directory() + "/logout.sqlite3";
    const VeskRuntimeText pathView = textView(path);
    if (which & 1) {
        const std::uint32_t mode = in.u8() % 3;
        const std::uint32_t answer = vesk_logout_journal_prepare(&pathView, mode);
        FUZZ_CHECK(answer == VESK_LOGOUT_PREPARE_DONE || answer == VESK_LOGOUT_PREPARE_FAILED ||
                   answer == VESK_LOGOUT_PREPARE_INVALID);
        // Only the mode decides INVALID: 0 and 1 are accepted and 2 is not. A path that cannot be
        // used must therefore answer DONE or FAILED, even when its text is nonsense.
        FUZZ_CHECK((answer == VESK_LOGOUT_PREPARE_INVALID) == (mode > 1));
        return;
    }
    const std::string after = in.bytes(140);
    const Words requestWords = wordsFrom(in, sizeof(VeskLogoutJournalNextRequestV1));
    Framed<VeskLogoutJournalNextRequestV1> request(in, requestWords);
    request.get()->databasePath = pathView;
    request.get()->after = textView(after);
    const Words resultWords = wordsFrom(in, sizeof(VeskLogoutJournalNextResultV1));
    Framed<VeskLogoutJournalNextResultV1> result(in, resultWords);
    std::uint8_t before[sizeof result.bytes];
    std::memcpy(before, result.bytes, sizeof before);
    std::uint32_t expected = expectedCheck(&requestWords, sizeof(VeskLogoutJournalNextRequestV1));
    if (expected == VESK_RUNTIME_RETURN_RAN) expected = expectedResult(resultWords, result);
    const std::uint32_t code = vesk_logout_journal_next(request.get(), result.get());
    checkFrameWritten(result, before, code, expected);
    if (code == VESK_RUNTIME_RETURN_RAN) {
        const VeskLogoutJournalNextResultV1 r = result.value();
        FUZZ_CHECK(r.status <= VESK_LOGOUT_NEXT_END);
        FUZZ_CHECK((r.status == VESK_LOGOUT_NEXT_FOUND) == (r.nameLength != 0));
        // The length must be bounded before the next check builds a string from it, or that check
        // would itself read past the name array.
        FUZZ_CHECK(r.nameLength <= sizeof r.name);
        // The name must sort strictly after the cursor in byte order. With a cursor of `held`, an
        // answer of `held` again fails; a caller that feeds each name back as the next cursor
        // would otherwise loop forever.
        if (r.status == VESK_LOGOUT_NEXT_FOUND) FUZZ_CHECK(std::string(r.name, r.nameLength) > after);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    // The remainder picks the case, so a first byte of 4 runs hostCase. Every later draw depends
    // on the ones before it, and adding or reordering reads changes what a saved input exercises.
    switch (in.u8() % 3) {
        case 0: journalCase(in); break;
        case 1: hostCase(in); break;
        default: pathCase(in); break;
    }
    return 0;
}
