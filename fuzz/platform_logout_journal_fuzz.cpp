// The logout journal over stored bytes and the service's answer. The first byte picks one of:
// 0. an intent record decoded from any bytes;
// 1. the service's answer to the ordered logout parsed from any bytes;
// 2. up to three rows of any storage classes written into a real journal through a second
//    connection, then read back by name and in order, and advanced.
// Properties: no crash, sanitizer report or hang; a decoded record is a state with canonical ids
// (a nil device only from clearing on) and encodes back to exactly its bytes; an accepted answer
// holds three canonical ids and an RFC 3339 time and is 1 to 512 bytes; a journal operation on a
// damaged row answers failure (4) or an answer of its kind, never a half-read intent, and a row
// the codec accepts under a valid name reads back as what the codec decodes (unless another row
// shares its name, exactly or but for case).
#include "windows/logout_journal.h"
#include "windows/ordered_logout_answer.h"

#include "fuzz_cells.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_temp_folder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

using namespace vesk::windows_platform;

namespace {

using State = LogoutIntentState;

std::span<const std::uint8_t> spanOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

void recordCase(FuzzInput& in) {
    const std::string bytes = in.bytes(256);
    const std::optional<LogoutIntent> intent = decodeLogoutRecord(spanOf(bytes));
    if (!intent) {
        return;
    }
    FUZZ_CHECK(isLogoutState(intent->state));
    FUZZ_CHECK(isCanonicalUuidText(intent->logoutId) && isCanonicalUuidText(intent->userId));
    const bool nilDevice = intent->deviceId == kNilUuidText;
    FUZZ_CHECK(isCanonicalUuidText(intent->deviceId) ||
               (nilDevice && intent->state != State::admitted && intent->state != State::committed));
    FUZZ_CHECK((intent->state == State::replaced) == !intent->replacementDeviceId.empty());
    const std::vector<std::uint8_t> encoded = encodeLogoutRecord(*intent, intent->state, intent->replacementDeviceId);
    FUZZ_CHECK(std::string(encoded.begin(), encoded.end()) == bytes);
}

void answerCase(FuzzInput& in) {
    const std::string body = in.bytes(600);
    const std::optional<OrderedLogoutAnswer> answer = parseOrderedLogoutAnswer(body);
    if (!answer) {
        return;
    }
    FUZZ_CHECK(!body.empty() && body.size() <= kMaximumLogoutAnswerBytes);
    FUZZ_CHECK(isCanonicalUuidText(answer->logoutId) && isCanonicalUuidText(answer->userId) &&
               isCanonicalUuidText(answer->deviceId) && isRfc3339Time(answer->committedAt));
}

class Journal {
public:
    Journal() {
        const std::string directory = std::filesystem::canonical(folder_.path()).string();
        path_ = directory + "/logout.sqlite3";
        journal_ = openLogoutDatabase(path_, LogoutDatabaseMode::create);
        FUZZ_SET_UP(journal_ != nullptr, "journal");
        FUZZ_SET_UP(writer_.open(path_, {"INSERT INTO logout_intents(profile,record) VALUES(?1,?2)"}), "writer");
        FUZZ_SET_UP(writer_.exec("PRAGMA synchronous=OFF"), "writer pragma");
    }
    LogoutJournalDatabase& journal() { return *journal_; }
    DamagedRowWriter& writer() { return writer_; }

private:
    FuzzTempFolder folder_;
    std::string path_;
    std::unique_ptr<LogoutJournalDatabase> journal_;
    DamagedRowWriter writer_;
};

Journal& journal() {
    static Journal instance;
    return instance;
}

bool isAnswerOf(State state, std::initializer_list<State> answers) {
    return isLogoutState(state) || std::find(answers.begin(), answers.end(), state) != answers.end();
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

void rowsCase(FuzzInput& in) {
    Journal& j = journal();
    FUZZ_SET_UP(j.writer().exec("DELETE FROM logout_intents"), "clear");
    std::vector<std::pair<Cell, Cell>> rows;
    const std::size_t count = 1 + in.u8() % 3;
    for (std::size_t i = 0; i < count; ++i) {
        Cell profile = readCell(in, true, 160);
        Cell record = readCell(in, true, 200);
        j.writer().insert(0, {profile, record});
        rows.emplace_back(std::move(profile), std::move(record));
    }
    for (const auto& [profile, record] : rows) {
        const std::optional<std::string> name = keyOf(profile);
        if (!name) {
            continue;
        }
        const LogoutIntent read = readLogoutIntent(j.journal(), *name);
        FUZZ_CHECK(isAnswerOf(read.state, {State::none, State::invalidArgument, State::failure}));
        if (!isValidJournalProfileName(*name)) {
            FUZZ_CHECK(read.state == State::invalidArgument);
            continue;
        }
        // A second row under the same name (refused by the primary key) or under the same name
        // but for case, or an earlier row of that name already advanced, leaves this row's record
        // out of what the journal holds.
        const bool sharesItsName = std::count_if(rows.begin(), rows.end(), [&](const auto& row) {
                                       const std::optional<std::string> other = keyOf(row.first);
                                       return other && lowered(*other) == lowered(*name);
                                   }) > 1;
        if (profile.type == SQLITE_TEXT && record.type == SQLITE_BLOB && !sharesItsName) {
            const std::optional<LogoutIntent> decoded = decodeLogoutRecord(spanOf(record.bytes));
            FUZZ_CHECK(decoded ? read.state == decoded->state && read.logoutId == decoded->logoutId
                               : read.state == State::failure || read.state == State::none);
        }
        const LogoutIntent advanced = advanceLogoutIntent(j.journal(), *name, LogoutAdvanceStep::toCleared);
        FUZZ_CHECK(isAnswerOf(advanced.state, {State::none, State::refused, State::failure}));
    }
    std::string cursor;
    for (int steps = 0; steps < 4; ++steps) {
        const NextLogoutIntent next = nextLogoutIntent(j.journal(), cursor);
        FUZZ_CHECK(isAnswerOf(next.state, {State::none, State::failure}));
        if (!isLogoutState(next.state)) {
            break;
        }
        FUZZ_CHECK(isValidJournalProfileName(next.profile) && next.profile > cursor);
        cursor = next.profile;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    switch (in.u8() % 3) {
        case 0: recordCase(in); break;
        case 1: answerCase(in); break;
        default: rowsCase(in); break;
    }
    return 0;
}
