// The avatar cache and the avatar calls against a scripted TLS server: what each answer comes to,
// what is sent, and which files the cache keeps in a real temporary profile folder.
#include "kit/attachment/attachment_test_records.h"
#include "kit/avatar/avatar_cache.h"
#include "kit/avatar/avatar_fetch.h"
#include "kit/avatar/jpeg_avatar.h"
#include "kit/avatar/own_avatar.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_https.h"
#include "kit/support/scripted_server.h"
#include "runtime/support/temp_database.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <functional>

namespace vesk::kit::testing {
namespace {

// The limit in milliseconds that run() hands to runTask for one call, so ten seconds.
constexpr int kAvatarDeadlineMs = 10000;
const QString kAvatarNumber = QStringLiteral("4155550100");
// Valid in all three parts: a lower-case id, a revision above 0 and a full time stamp. The refusal
// tests copy it and spoil one part at a time, so a refusal can be put down to that part.
const AvatarReference kClientReference{QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"), 7,
                                 QStringLiteral("2026-01-02T03:04:05Z")};
// The id, a colon and the revision, with the double quotes as part of the value. It has to change
// together with kClientReference, because a picture answer whose tag names another revision is
// refused.
const QByteArray kTag = QByteArrayLiteral("\"3f2504e0-4f89-41d3-9a0c-0305e82c3301:7\"");

// Three start bytes and then size - 3 fill bytes, so the result is exactly size bytes long:
// jpegLike('a', 524289) is 3 + 524286. The size must be at least 3. Different fill letters let a
// test tell which picture came back.
QByteArray jpegLike(char fill = 'x', qsizetype size = 64) {
    return QByteArrayLiteral("\xFF\xD8\xFF") + QByteArray(size - 3, fill);
}

// With its defaults this is an answer the fetch accepts for kClientReference. A case replaces one
// argument to see that part refused.
QByteArray pictureAnswer(const QByteArray& body, const QByteArray& tag = kTag,
                         const QByteArray& type = QByteArrayLiteral("image/jpeg")) {
    return httpResponse(200, body, {{"ETag", tag}, {"Content-Type", type}});
}

// A profile folder, the scripted server, a counting authorization and the cache over them.
class AvatarClientTest : public ::testing::Test {
public:
    // The server's handler looks up script on each request rather than copying it, so a test can
    // assign a new script between calls. The cache likewise asks for open through a callable, so
    // flipping the flag takes effect on the next call.
    AvatarClientTest()
        : https_([this](const RecordedRequest& request) { return script(request); }),
          cache(&https_.endpoints(), https_.client(), authorization, (profile_.path() / "avatars-v1").string(),
                [this] { return open; }) {}

    // Drives the task on the event loop until it ends or the deadline passes. A task without a
    // result fails the expectation but still gives a default-built T, so the test goes on. Read
    // that first failure before the later ones.
    template <typename T>
    T run(Task<T> task) {
        EXPECT_TRUE(runTask(task, kAvatarDeadlineMs, "avatar call"));
        return task.result() ? *task.result() : T{};
    }
    // The list grows over the whole test and is not cleared between calls, so an index counts from
    // the first request of the test.
    const QList<RecordedRequest>& requests() { return https_.server().requests(); }
    // Looks at the disk instead of calling read(), which also comes back empty for a closed
    // session or for bytes that are no picture. An empty path gives false.
    bool fileExists(const AvatarReference& reference) { return std::filesystem::exists(cache.path(reference)); }

    // Members are built in the order they are declared. The cache takes its folder, endpoints,
    // client and authorization from the members above it, so it has to stay last.
    runtime::testing::TempFolder profile_;
    ScriptedHttps https_;
    // Until a test sets its own script the server answers 500, so a forgotten script cannot pass
    // for a picture.
    std::function<QByteArray(const RecordedRequest&)> script = [](const RecordedRequest&) {
        return httpResponse(500, {});
    };
    // Tests change its state and token in place, and the calls made through the cache see the
    // change. It also counts how often a 401 was reported.
    CountingAuthorization authorization;
    bool open = true;
    AvatarCache cache;
};

// The accepted sizes run from 3 to 524288 bytes, both included. Past the three start bytes the
// content does not matter: a run of the letter 'a' passes.
TEST(JpegAvatar, AcceptsOnlyBoundedBytesWithTheJpegStart) {
    EXPECT_FALSE(isJpegAvatar(QByteArrayLiteral("\xFF\xD8")));
    EXPECT_TRUE(isJpegAvatar(QByteArrayLiteral("\xFF\xD8\xFF")));
    EXPECT_FALSE(isJpegAvatar(QByteArrayLiteral("\xFF\xD9\xFF")));
    EXPECT_TRUE(isJpegAvatar(jpegLike('a', 524288)));
    EXPECT_FALSE(isJpegAvatar(jpegLike('a', 524289)));
}

TEST_F(AvatarClientTest, CacheKeepsOneFilePerRevisionOnlyForValidReferences) {
    EXPECT_TRUE(cache.read(kClientReference).isEmpty());
    cache.write(kClientReference, jpegLike('a'));
    // The file name is the id, a dash and the revision. The time stamp has no part in it.
    EXPECT_EQ(cache.path(kClientReference),
              (profile_.path() / "avatars-v1" / (kClientReference.avatarId.toStdString() + "-7.jpg")).string());
    EXPECT_EQ(cache.read(kClientReference), jpegLike('a'));
    cache.write(kClientReference, jpegLike('b'));  // replaces
    EXPECT_EQ(cache.read(kClientReference), jpegLike('b'));
    // The mask drops the special mode bits, leaving the nine permission bits to compare. Only the
    // owner may list, enter or change the folder.
    EXPECT_EQ(std::filesystem::status(profile_.path() / "avatars-v1").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // Only the revision differs, which is enough for a second file: writing revision 8 leaves the
    // file of revision 7 alone, and removing 7 leaves 8.
    AvatarReference next = kClientReference;
    next.avatarRevision = 8;
    cache.write(next, jpegLike('c'));
    EXPECT_TRUE(fileExists(kClientReference));  // old revisions stay until removed
    cache.remove(kClientReference);
    EXPECT_FALSE(fileExists(kClientReference));
    EXPECT_EQ(cache.read(next), jpegLike('c'));

    // The file was removed just above, so its absence here shows that the write was refused and
    // not that an older file was kept.
    cache.write(kClientReference, QByteArrayLiteral("\xFF\xD8"));  // not a picture: nothing written
    EXPECT_FALSE(fileExists(kClientReference));

    // A file that is no longer a picture is not read back.
    {
        // The inner block closes the file, and so flushes it, before the cache reads it.
        // Truncating leaves only the six new bytes, with nothing of the old picture behind them.
        QFile file(QString::fromStdString(cache.path(next)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("GIF89a");
    }
    EXPECT_TRUE(cache.read(next).isEmpty());
}

// One valid file is written first. It creates the folder, without which the directory iterator
// below would throw, and it is the one entry the final count expects.
TEST_F(AvatarClientTest, InvalidReferencesAndAClosedSessionTouchNothing) {
    cache.write(kClientReference, jpegLike('a'));
    AvatarReference revisionZero = kClientReference;
    revisionZero.avatarRevision = 0;
    AvatarReference upperCase = kClientReference;
    upperCase.avatarId = kClientReference.avatarId.toUpper();
    // The time is not in the file name, yet a bad one still gives an empty path: the reference is
    // checked as a whole.
    AvatarReference badTime = kClientReference;
    badTime.avatarUpdatedAt = QStringLiteral("yesterday");
    AvatarReference traversal = kClientReference;
    // Joined to the folder as it stands, this id would lead out of it. The empty path shows that
    // it is turned down instead.
    traversal.avatarId = QStringLiteral("../../etc/passwd");
    for (const AvatarReference& reference : {revisionZero, upperCase, badTime, traversal}) {
        EXPECT_TRUE(cache.path(reference).empty()) << reference.avatarId.toStdString();
        cache.write(reference, jpegLike('z'));
        EXPECT_TRUE(cache.read(reference).isEmpty());
        cache.remove(reference);
    }
    // Still one entry: the refused writes added no file and the refused removes took none away.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(profile_.path() / "avatars-v1"),
                            std::filesystem::directory_iterator()),
              1);

    // While closed, read finds nothing and remove does nothing. Only the read after reopening can
    // show that the file survived.
    open = false;
    EXPECT_TRUE(cache.read(kClientReference).isEmpty());
    cache.remove(kClientReference);
    open = true;
    EXPECT_EQ(cache.read(kClientReference), jpegLike('a'));
}

TEST_F(AvatarClientTest, FetchSendsTheRightRequestAndTheTagOnlyWithACachedCopy) {
    script = [](const RecordedRequest&) { return pictureAnswer(jpegLike('n')); };
    AvatarFetchResult fresh = run(fetchAvatar(cache, kAvatarNumber, kClientReference));
    EXPECT_EQ(fresh.kind, AvatarFetchKind::Picture);
    EXPECT_EQ(fresh.bytes, jpegLike('n'));
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(requests()[0].method, "GET");
    EXPECT_EQ(requests()[0].target, "/v1/users/by-number/4155550100/avatar");
    EXPECT_EQ(requests()[0].header("Authorization"), "Bearer " + authorization.token.toLatin1());
    EXPECT_EQ(requests()[0].header("Accept"), "image/jpeg");
    // With no cached copy there would be nothing to show for a 304, so the tag is left out and the
    // server has to send the whole picture.
    EXPECT_FALSE(requests()[0].hasHeader("If-None-Match"));

    // The test stores the copy itself, because the fetch before it left the cache empty. Its 'c'
    // differs from the 'n' sent earlier, which shows below that the bytes came from the cache.
    cache.write(kClientReference, jpegLike('c'));
    script = [](const RecordedRequest&) { return httpResponse(304, {}); };
    AvatarFetchResult confirmed = run(fetchAvatar(cache, kAvatarNumber, kClientReference));
    EXPECT_EQ(confirmed.kind, AvatarFetchKind::Picture);
    EXPECT_EQ(confirmed.bytes, jpegLike('c'));
    ASSERT_EQ(requests().size(), 2);
    // The tag is sent with its quotes, in the same form the server uses in its ETag.
    EXPECT_EQ(requests()[1].header("If-None-Match"), kTag);
}

// The cache stays empty through all the cases, so the 304 in the first one has no copy to confirm
// and is refused.
TEST_F(AvatarClientTest, FetchAnswersMapToKinds) {
    struct Case {
        const char* name;
        QByteArray response;  // empty: the server stays silent and the connection is closed
        AvatarFetchKind kind;
    };
    // A 200 needs the exact quoted tag, a JPEG type and JPEG bytes. The type is matched without
    // regard to case or to a parameter after the semicolon. A body one byte over the bound counts
    // as TryLater, unlike a body of the wrong kind, which is Refused.
    const Case cases[] = {
        {"304 without a cached copy", httpResponse(304, {}), AvatarFetchKind::Refused},
        {"ETag without quotes", pictureAnswer(jpegLike(), kTag.mid(1, kTag.size() - 2)), AvatarFetchKind::Refused},
        {"ETag of another revision",
         pictureAnswer(jpegLike(), QByteArrayLiteral("\"3f2504e0-4f89-41d3-9a0c-0305e82c3301:6\"")),
         AvatarFetchKind::Refused},
        {"no ETag", httpResponse(200, jpegLike(), {{"Content-Type", "image/jpeg"}}), AvatarFetchKind::Refused},
        {"type with case and parameter", pictureAnswer(jpegLike(), kTag, "IMAGE/JPEG; x"), AvatarFetchKind::Picture},
        {"image/png", pictureAnswer(jpegLike(), kTag, "image/png"), AvatarFetchKind::Refused},
        {"not a jpeg body", pictureAnswer(QByteArrayLiteral("\x89PNG\r\n")), AvatarFetchKind::Refused},
        {"403", httpResponse(403, {}), AvatarFetchKind::NoPicture},
        {"404", httpResponse(404, {}), AvatarFetchKind::NoPicture},
        {"408", httpResponse(408, {}), AvatarFetchKind::TryLater},
        {"425", httpResponse(425, {}), AvatarFetchKind::TryLater},
        {"429", httpResponse(429, {}), AvatarFetchKind::TryLater},
        {"503", httpResponse(503, {}), AvatarFetchKind::TryLater},
        {"over the bound", pictureAnswer(jpegLike('a', 524289)), AvatarFetchKind::TryLater},
        {"409", httpResponse(409, {}), AvatarFetchKind::Refused},
        {"204", httpResponse(204, {}), AvatarFetchKind::Refused},
    };
    for (const Case& c : cases) {
        // The case is captured by reference. That holds because run() returns before the loop
        // moves on to the next one.
        script = [&c](const RecordedRequest&) { return c.response; };
        const AvatarFetchResult result = run(fetchAvatar(cache, kAvatarNumber, kClientReference));
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.bytes.isEmpty(), c.kind != AvatarFetchKind::Picture) << c.name;
    }
    // None of the statuses above, 403 included, is reported as a lost authorization.
    EXPECT_EQ(authorization.unauthorizedReports, 0);
    EXPECT_TRUE(cache.read(kClientReference).isEmpty());  // the fetch never writes the cache
}

TEST_F(AvatarClientTest, FetchUnauthorizedReportsOnce) {
    script = [](const RecordedRequest&) { return httpResponse(401, {}); };
    EXPECT_EQ(run(fetchAvatar(cache, kAvatarNumber, kClientReference)).kind, AvatarFetchKind::Unauthorized);
    EXPECT_EQ(authorization.unauthorizedReports, 1);
}

TEST_F(AvatarClientTest, FetchRefusesBadInputAndAnUnusableSessionWithoutARequest) {
    AvatarReference badReference = kClientReference;
    badReference.avatarRevision = 0;
    // The number is checked as well as the reference: the reference here is a valid one, so the
    // refusal comes from the number.
    EXPECT_EQ(run(fetchAvatar(cache, QStringLiteral("0415"), kClientReference)).kind, AvatarFetchKind::Refused);
    EXPECT_EQ(run(fetchAvatar(cache, QStringLiteral("../x"), kClientReference)).kind, AvatarFetchKind::Refused);
    EXPECT_EQ(run(fetchAvatar(cache, kAvatarNumber, badReference)).kind, AvatarFetchKind::Refused);
    // A closed session gives Refused, while a missing or unusable token gives NoSession. The flag
    // is set back before the authorization cases so that each result has a single cause.
    open = false;
    EXPECT_EQ(run(fetchAvatar(cache, kAvatarNumber, kClientReference)).kind, AvatarFetchKind::Refused);
    open = true;
    authorization.state = BearerState::SignedOut;
    EXPECT_EQ(run(fetchAvatar(cache, kAvatarNumber, kClientReference)).kind, AvatarFetchKind::NoSession);
    authorization.state = BearerState::Available;
    // The state says Available, but a token with a space in it is not sent and counts as no
    // session.
    authorization.token = QStringLiteral("has space");
    EXPECT_EQ(run(fetchAvatar(cache, kAvatarNumber, kClientReference)).kind, AvatarFetchKind::NoSession);
    EXPECT_TRUE(requests().isEmpty());
}

// The change is made inside the server's handler, so the request has already gone out and its
// answer has not yet come back. The 401 then belongs to a session that is no longer current: it
// must give NoSession and must not be reported against the new state.
TEST_F(AvatarClientTest, FetchWhoseSessionChangesMeanwhileIsDiscarded) {
    struct Case {
        const char* name;
        std::function<void(AvatarClientTest&)> change;
    };
    const Case cases[] = {
        {"token changed", [](AvatarClientTest& t) { t.authorization.token = QStringLiteral("another-token"); }},
        {"signed out", [](AvatarClientTest& t) { t.authorization.state = BearerState::SignedOut; }},
        {"session closed", [](AvatarClientTest& t) { t.open = false; }},
    };
    for (const Case& c : cases) {
        // Each case spoils one part of the session, so both parts are set back first. Assigning
        // into the member keeps the same object in use by the cache.
        authorization = CountingAuthorization{};
        open = true;
        script = [this, &c](const RecordedRequest&) {
            c.change(*this);
            return httpResponse(401, {});
        };
        EXPECT_EQ(run(fetchAvatar(cache, kAvatarNumber, kClientReference)).kind, AvatarFetchKind::NoSession) << c.name;
        EXPECT_EQ(authorization.unauthorizedReports, 0) << c.name;
    }
}

TEST_F(AvatarClientTest, OwnAvatarAnswersMapToKinds) {
    struct Case {
        const char* name;
        bool upload;
        QByteArray response;
        OwnAvatarKind kind;
    };
    // The id is in upper case on purpose. The accepted result is compared with kClientReference,
    // which has it in lower case.
    const QByteArray valid = QByteArrayLiteral(
        R"({"avatarId":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","avatarRevision":7,"avatarUpdatedAt":"2026-01-02T03:04:05Z"})");
    // Success is 204 for a removal and 200 with a usable reference for an upload; the other way
    // round is Invalid. An upload's 200 whose body gives no valid reference counts as Unanswered,
    // like 408, 425 and 502. A 400 is Refused for an upload but Invalid for a removal.
    const Case cases[] = {
        {"removal 204", false, httpResponse(204, {}), OwnAvatarKind::Done},
        {"removal 200", false, httpResponse(200, "{}"), OwnAvatarKind::Invalid},
        {"removal 400", false, httpResponse(400, {}), OwnAvatarKind::Invalid},
        {"upload 204", true, httpResponse(204, {}), OwnAvatarKind::Invalid},
        {"upload 200 empty", true, httpResponse(200, {}), OwnAvatarKind::Unanswered},
        {"upload 200 fields missing", true, httpResponse(200, R"({"avatarId":null})"), OwnAvatarKind::Unanswered},
        {"upload 200 revision 0", true,
         httpResponse(200, R"({"avatarId":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","avatarRevision":0,)"
                           R"("avatarUpdatedAt":"2026-01-02T03:04:05Z"})"),
         OwnAvatarKind::Unanswered},
        {"upload 400", true, httpResponse(400, {}), OwnAvatarKind::Refused},
        {"upload 429", true, httpResponse(429, {}), OwnAvatarKind::RateLimited},
        {"removal 403", false, httpResponse(403, {}), OwnAvatarKind::Unavailable},
        {"upload 408", true, httpResponse(408, {}), OwnAvatarKind::Unanswered},
        {"removal 425", false, httpResponse(425, {}), OwnAvatarKind::Unanswered},
        {"upload 502", true, httpResponse(502, {}), OwnAvatarKind::Unanswered},
        {"upload 404", true, httpResponse(404, {}), OwnAvatarKind::Invalid},
    };
    for (const Case& c : cases) {
        script = [&c](const RecordedRequest&) { return c.response; };
        const OwnAvatarResult result =
            c.upload ? run(uploadOwnAvatar(cache, jpegLike(), "image/jpeg")) : run(removeOwnAvatar(cache));
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_FALSE(result.reference.has_value()) << c.name;
    }

    script = [&valid](const RecordedRequest&) { return httpResponse(200, valid); };
    // The bytes start like a JPEG while the type says PNG. The upload still goes out with both
    // unchanged, so the two are not compared with each other.
    const OwnAvatarResult accepted = run(uploadOwnAvatar(cache, jpegLike('p'), "image/png"));
    EXPECT_EQ(accepted.kind, OwnAvatarKind::Done);
    ASSERT_TRUE(accepted.reference.has_value());
    EXPECT_EQ(*accepted.reference, kClientReference);  // the id lower-cased
    // A reference into the growing request list, so it is read before the next call adds to that
    // list.
    const RecordedRequest& put = requests().last();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/v1/me/avatar");
    EXPECT_EQ(put.header("Content-Type"), "image/png");
    EXPECT_EQ(put.body, jpegLike('p'));
    EXPECT_EQ(authorization.unauthorizedReports, 0);

    script = [](const RecordedRequest&) { return httpResponse(401, {}); };
    EXPECT_EQ(run(removeOwnAvatar(cache)).kind, OwnAvatarKind::Unauthorized);
    EXPECT_EQ(authorization.unauthorizedReports, 1);
    EXPECT_EQ(requests().last().method, "DELETE");
}

TEST_F(AvatarClientTest, OwnAvatarRefusedInputIsNeverSent) {
    // A server's 400 to an upload also comes out as Refused, so the kind alone would not show who
    // refused. The empty request list does.
    script = [](const RecordedRequest&) { return httpResponse(400, {}); };
    EXPECT_EQ(run(uploadOwnAvatar(cache, QByteArray(5242881, 'x'), "image/jpeg")).kind, OwnAvatarKind::Refused);
    EXPECT_EQ(run(uploadOwnAvatar(cache, QByteArray(), "image/jpeg")).kind, OwnAvatarKind::Refused);
    EXPECT_EQ(run(uploadOwnAvatar(cache, jpegLike(), "image/gif")).kind, OwnAvatarKind::Refused);
    // The upload type has to match in lower case, unlike the type in a fetched answer.
    EXPECT_EQ(run(uploadOwnAvatar(cache, jpegLike(), "IMAGE/JPEG")).kind, OwnAvatarKind::Refused);
    EXPECT_TRUE(requests().isEmpty());

    // For the own avatar both a closed session and a closing authorization give Unavailable, and
    // neither sends a request.
    open = false;
    EXPECT_EQ(run(removeOwnAvatar(cache)).kind, OwnAvatarKind::Unavailable);
    open = true;
    authorization.state = BearerState::Closing;
    EXPECT_EQ(run(removeOwnAvatar(cache)).kind, OwnAvatarKind::Unavailable);
    EXPECT_TRUE(requests().isEmpty());

    authorization.state = BearerState::Available;
    // 5242880 bytes is the largest upload let through, one less than the size refused above. The
    // bytes are all 'x', so the missing JPEG start does not hold it back.
    const OwnAvatarResult largest = run(uploadOwnAvatar(cache, QByteArray(5242880, 'x'), "image/jpeg"));
    EXPECT_EQ(largest.kind, OwnAvatarKind::Refused);  // the server's 400: it went out
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(requests()[0].body.size(), 5242880);
}

}  // namespace
}  // namespace vesk::kit::testing
