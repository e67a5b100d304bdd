// AvatarProjection over a real avatar cache in a temporary profile folder, fetching from a
// scripted TLS server that answers per person and can act while a fetch is in flight.
#include "app/avatars/avatar_projection.h"
#include "kit/numbers.h"

#include "kit/avatar/avatar_fetch.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_https.h"
#include "kit/support/scripted_server.h"
#include "runtime/support/temp_database.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <filesystem>
#include <functional>

namespace vesk::app {
namespace {

using kit::AvatarReference;
using kit::testing::RecordedRequest;
using kit::testing::httpResponse;
using kit::testing::runFor;
using kit::testing::runUntil;

// Upper bound in milliseconds that awaitRequests hands to runUntil; a test fails when its requests
// have not arrived by then.
constexpr int kAvatarProjectionDeadlineMs = 10000;
const QString kAlice = QStringLiteral("4155550101");
const QString kBob = QStringLiteral("4155550102");

// The digit completes the id and the timestamp is fixed, so equal arguments give equal references.
// reference('1', 1) and reference('1', 2) share an id and differ only in revision, which stands
// for one person's changed picture.
AvatarReference reference(char idDigit, std::int64_t revision) {
    return AvatarReference{QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c330") + QLatin1Char(idDigit), revision,
                           QStringLiteral("2026-01-02T03:04:05Z")};
}

QByteArray jpeg(int width, int height, QColor colour = Qt::blue) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// The entity tag is derived from the reference, so a test that moves a person to a new revision
// also has to insert an answer built from that revision.
QByteArray pictureAnswer(const AvatarReference& reference, const QByteArray& body) {
    return httpResponse(200, body, {{"ETag", kit::avatarEntityTag(reference)}, {"Content-Type", "image/jpeg"}});
}

// Offers the same bearer token on each call, so requests can go out without an enrolled account.
// The counter records how often the refused state was asked for, which the 401 test compares with
// the number of refusals.
class SessionAuthorization : public kit::EnrollmentAuthorizationProvider {
public:
    kit::BearerAuthorization bearerAuthorization() override {
        return {kit::BearerState::Available, QStringLiteral("session-token")};
    }
    kit::RefusedAuthorization authorizationState() override {
        ++refusals;
        return kit::RefusedAuthorization::Final;
    }
    bool bindDevice(const QString&, const QString&) override { return true; }
    int refusals = 0;
};

// Connects a projection under test to a scripted server: the projection fetches through cache_,
// the request reaches https_, and answer() picks the reply from `answers` by the person's number.
// Tests steer it by filling `answers` and by setting onRequest to act in the middle of a fetch.
// Requests are counted over the whole test, so the numbers passed to awaitRequests are running
// totals, not increments.
class AvatarProjectionTest : public ::testing::Test {
protected:
    // The server callback reads `answers` and onRequest, which are constructed after https_, so no
    // request may arrive before construction is complete.
    AvatarProjectionTest()
        : https_([this](const RecordedRequest& request) { return answer(request); }),
          cache_(&https_.endpoints(), https_.client(), authorization_, (profile_.path() / "avatars-v1").string(),
                 [] { return true; }) {}

    // The person a request asks for.
    static QString numberOf(const RecordedRequest& request) {
        // The target starts with a slash, so element 0 of the split is empty and element 4 is the
        // fourth path segment: "/a/b/c/4155550101" gives 4155550101. A shorter path gives an empty
        // number rather than an out-of-range access.
        return QString::fromLatin1(request.target.split('/').value(4));
    }
    QByteArray answer(const RecordedRequest& request) {
        const QString number = numberOf(request);
        // The hook runs before the lookup, so an answer it inserts is already used for the request
        // being served.
        if (onRequest) onRequest(number);
        // A person without a scripted answer gets 503, which the projection treats as transient:
        // nothing shown or cached changes.
        return answers.value(number, httpResponse(503, {}));
    }
    int requestsFor(const QString& number) {
        int count = 0;
        // The comparison binds tighter than +=, so each matching request adds 1 and the others add
        // 0.
        for (const RecordedRequest& request : https_.server().requests()) count += numberOf(request) == number;
        return count;
    }
    int requests() { return static_cast<int>(https_.server().requests().size()); }
    // Looks at the disk rather than at the projection, so tests can tell a hidden picture from a
    // deleted file.
    bool cached(const AvatarReference& reference) { return std::filesystem::exists(cache_.path(reference)); }
    // Runs the event loop until `count` requests were answered and the loader had time to apply them.
    void awaitRequests(int count) {
        // More requests than `count` also satisfy this, so tests that must rule out extra fetches
        // compare the exact number afterwards. A failed assertion here leaves only this helper;
        // the calling test carries on.
        ASSERT_TRUE(runUntil([&] { return requests() >= count; }, kAvatarProjectionDeadlineMs, "avatar requests"));
        runFor(100);
    }

    // The declaration order matters: cache_ is built from the profile path, the server's endpoints
    // and client, and the authorization, so it has to come after all three and is destroyed before
    // them.
    runtime::testing::TempFolder profile_;
    kit::testing::ScriptedHttps https_;
    SessionAuthorization authorization_;
    kit::AvatarCache cache_;
    QHash<QString, QByteArray> answers;
    // Hooks capture a test's local variables by reference, so one must not run after those
    // variables are gone.
    std::function<void(const QString&)> onRequest;
};

TEST_F(AvatarProjectionTest, CachedPicturesShowAtOnceAndARepeatedReconcileDoesNothing) {
    cache_.write(reference('1', 1), jpeg(300, 200));
    AvatarProjection projection(&cache_);
    QSignalSpy changed(&projection, &AvatarProjection::changed);
    const QHash<QString, AvatarReference> wanted{{kAlice, reference('1', 1)}, {kBob, reference('2', 1)}};

    projection.reconcile(wanted);
    // One signal covers the whole reconcile, although it names two people and only Alice has a
    // cached file.
    EXPECT_EQ(changed.count(), 1);
    const QString prefix = QStringLiteral("data:image/png;base64,");
    ASSERT_TRUE(projection.source(kAlice).startsWith(prefix));
    // Undoes the data URL: cuts the prefix, decodes the base64 and reads the PNG. The 300 by 200
    // source has become a 128 by 128 picture.
    const QImage round =
        QImage::fromData(QByteArray::fromBase64(projection.source(kAlice).mid(prefix.size()).toLatin1()), "PNG");
    EXPECT_EQ(round.size(), QSize(128, 128));
    EXPECT_TRUE(projection.source(kBob).isEmpty());
    EXPECT_TRUE(projection.source(QStringLiteral("4155550999")).isEmpty());

    projection.reconcile(wanted);
    runFor(50);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(requests(), 0);  // loading is off: nothing is fetched
}

TEST_F(AvatarProjectionTest, LoadsEachPersonOnceAndAChangedReferenceReplacesTheEntry) {
    cache_.write(reference('1', 1), jpeg(64, 64));
    // 304 carries no body, so Alice's picture has to come from the file written above.
    answers.insert(kAlice, httpResponse(304, {}));
    answers.insert(kBob, pictureAnswer(reference('2', 1), jpeg(64, 64, Qt::red)));
    AvatarProjection projection(&cache_);
    QSignalSpy changed(&projection, &AvatarProjection::changed);
    // A burst of requests to load before the event loop runs starts the loader once.
    projection.reconcile({{kAlice, reference('1', 1)}, {kBob, reference('2', 1)}});
    projection.retryFailed();
    projection.setEnabled(true);
    projection.setEnabled(true);
    awaitRequests(2);
    EXPECT_EQ(requestsFor(kAlice), 1);
    EXPECT_EQ(requestsFor(kBob), 1);
    EXPECT_FALSE(projection.source(kBob).isEmpty());
    EXPECT_TRUE(cached(reference('2', 1)));
    EXPECT_EQ(changed.count(), 3);  // the reconcile, then one per picture

    // Alice's picture gets a new revision: the old file goes, the new one is fetched and kept.
    answers.insert(kAlice, pictureAnswer(reference('1', 2), jpeg(64, 64, Qt::green)));
    projection.reconcile({{kAlice, reference('1', 2)}, {kBob, reference('2', 1)}});
    // The event loop has not run since the reconcile, so the old file and the shown picture must
    // both go inside that call, before the new revision is fetched.
    EXPECT_FALSE(cached(reference('1', 1)));
    EXPECT_TRUE(projection.source(kAlice).isEmpty());
    // Two requests came before; the third is Alice's new revision. Bob's reference is unchanged,
    // so he is not asked for again.
    awaitRequests(3);
    EXPECT_EQ(requestsFor(kAlice), 2);
    EXPECT_EQ(requestsFor(kBob), 1);
    EXPECT_TRUE(cached(reference('1', 2)));
    EXPECT_FALSE(projection.source(kAlice).isEmpty());

    // Everyone leaves: every entry and cached file goes, with one change.
    const int before = static_cast<int>(changed.count());
    projection.reconcile({});
    EXPECT_EQ(changed.count(), before + 1);
    EXPECT_FALSE(cached(reference('1', 2)));
    EXPECT_FALSE(cached(reference('2', 1)));
    EXPECT_TRUE(projection.source(kBob).isEmpty());
}

TEST_F(AvatarProjectionTest, AnAnswerForAReplacedEntryIsIgnored) {
    AvatarProjection projection(&cache_);
    answers.insert(kAlice, pictureAnswer(reference('1', 1), jpeg(64, 64)));
    // The hook runs while the server is producing its answer, so the reconcile reaches the
    // projection with the first fetch still open.
    onRequest = [&](const QString&) {
        // The fetch of revision 2 runs this hook as well; the count is 2 by then, so the swap
        // happens once.
        if (requestsFor(kAlice) == 1) {
            // While the first fetch is in flight, Alice's picture changes.
            answers.insert(kAlice, pictureAnswer(reference('1', 2), jpeg(64, 64, Qt::red)));
            projection.reconcile({{kAlice, reference('1', 2)}});
        }
    };
    projection.reconcile({{kAlice, reference('1', 1)}});
    projection.setEnabled(true);
    awaitRequests(2);
    EXPECT_FALSE(cached(reference('1', 1)));  // the late answer was not written
    EXPECT_TRUE(cached(reference('1', 2)));
    EXPECT_FALSE(projection.source(kAlice).isEmpty());
}

TEST_F(AvatarProjectionTest, TurningLoadingOffDropsTheFetchInFlight) {
    AvatarProjection projection(&cache_);
    QSignalSpy changed(&projection, &AvatarProjection::changed);
    answers.insert(kAlice, pictureAnswer(reference('1', 1), jpeg(64, 64)));
    // Loading goes off after the request was sent but before its answer arrives, so the picture
    // that follows must be neither shown nor written.
    onRequest = [&](const QString&) { projection.setEnabled(false); };
    projection.reconcile({{kAlice, reference('1', 1)}});
    projection.setEnabled(true);
    awaitRequests(1);
    // The single change is the reconcile's own; the dropped answer adds none.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(projection.source(kAlice).isEmpty());
    EXPECT_FALSE(cached(reference('1', 1)));

    // Turned on again, the person is fetched once more.
    onRequest = nullptr;
    // The hook had to be cleared first, or it would turn loading off again during this second
    // request.
    projection.setEnabled(true);
    awaitRequests(2);
    EXPECT_FALSE(projection.source(kAlice).isEmpty());
}

TEST_F(AvatarProjectionTest, UnauthorizedStopsTheLoaderAndIsRefused) {
    AvatarProjection projection(&cache_);
    QSignalSpy refused(&projection, &AvatarProjection::refused);
    // Both people answer 401 because the hash gives no fixed order, so either may be asked first.
    answers.insert(kAlice, httpResponse(401, {}));
    answers.insert(kBob, httpResponse(401, {}));
    projection.reconcile({{kAlice, reference('1', 1)}, {kBob, reference('2', 1)}});
    projection.setEnabled(true);
    awaitRequests(1);
    runFor(100);
    // Two people are waiting but only one request was made: the first 401 ends the run instead of
    // being repeated for the other person.
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(authorization_.refusals, 1);

    projection.retryFailed();  // the next start fetches the rest
    awaitRequests(2);
    EXPECT_EQ(refused.count(), 2);
}

// Each case begins with a drawable cached picture, so an empty source afterwards shows that the
// answer removed it. The last case is a valid 200 response whose picture is one pixel over the
// accepted width of 1024.
TEST_F(AvatarProjectionTest, NoPictureOrAnUndrawableOneClearsTheShownPicture) {
    struct Case {
        const char* name;
        QByteArray answer;
    };
    const Case cases[] = {
        {"404", httpResponse(404, {})},
        {"403", httpResponse(403, {})},
        {"1025 px wide", pictureAnswer(reference('1', 1), jpeg(1025, 10))},
    };
    for (const Case& c : cases) {
        // The previous case deleted this file, so it is written anew each time.
        cache_.write(reference('1', 1), jpeg(64, 64));
        AvatarProjection projection(&cache_);
        QSignalSpy changed(&projection, &AvatarProjection::changed);
        answers.insert(kAlice, c.answer);
        projection.reconcile({{kAlice, reference('1', 1)}});
        ASSERT_FALSE(projection.source(kAlice).isEmpty()) << c.name;
        // The server keeps its requests across cases, so the wait is relative: the second case
        // starts at 1 and waits for 2.
        const int before = requests();
        projection.setEnabled(true);
        awaitRequests(before + 1);
        EXPECT_TRUE(projection.source(kAlice).isEmpty()) << c.name;
        EXPECT_FALSE(cached(reference('1', 1))) << c.name;
        // One change shows the cached picture and the second clears it.
        EXPECT_EQ(changed.count(), 2) << c.name;
    }
}

TEST_F(AvatarProjectionTest, TransientAnswersChangeNothingUntilRetried) {
    cache_.write(reference('1', 1), jpeg(64, 64));
    AvatarProjection projection(&cache_);
    QSignalSpy changed(&projection, &AvatarProjection::changed);
    answers.insert(kAlice, httpResponse(503, {}));
    projection.reconcile({{kAlice, reference('1', 1)}});
    const QString shown = projection.source(kAlice);
    projection.setEnabled(true);
    awaitRequests(1);
    runFor(100);
    EXPECT_EQ(requests(), 1);  // attempted: not fetched again
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(projection.source(kAlice), shown);
    EXPECT_TRUE(cached(reference('1', 1)));

    projection.retryFailed();
    awaitRequests(2);
}

TEST_F(AvatarProjectionTest, RetryingAsksAgainOnlyForPicturesWhoseFetchFailed) {
    answers.insert(kAlice, pictureAnswer(reference('1', 1), jpeg(64, 64)));
    answers.insert(kBob, httpResponse(503, {}));
    AvatarProjection projection(&cache_);
    projection.reconcile({{kAlice, reference('1', 1)}, {kBob, reference('2', 1)}});
    projection.setEnabled(true);
    awaitRequests(2);
    // Each retry adds one request, Bob's: the totals go from 2 to 3 and then 4. That leaves Alice
    // at 1 and Bob at 3.
    for (int retry = 1; retry <= 2; ++retry) {
        projection.retryFailed();
        awaitRequests(2 + retry);
    }
    runFor(100);
    EXPECT_EQ(requestsFor(kAlice), 1);
    EXPECT_EQ(requestsFor(kBob), 3);

    answers.insert(kBob, pictureAnswer(reference('2', 1), jpeg(64, 64, Qt::red)));
    projection.retryFailed();
    // The fifth request succeeds, which takes Bob out of the failed ones; the next retry must
    // leave the total at 5.
    awaitRequests(5);
    projection.retryFailed();  // nothing failed any more
    runFor(100);
    EXPECT_EQ(requests(), 5);
    EXPECT_FALSE(projection.source(kBob).isEmpty());
}

// A person the lists still name under the same reference, only not wanted for now, keeps the entry
// and the file and comes back without a download; a new reference or leaving the lists drops both.
TEST_F(AvatarProjectionTest, AStillListedPersonKeepsThePictureWhileNotWanted) {
    answers.insert(kAlice, pictureAnswer(reference('1', 1), jpeg(64, 64)));
    answers.insert(kBob, pictureAnswer(reference('2', 1), jpeg(64, 64, Qt::red)));
    AvatarProjection projection(&cache_);
    QSignalSpy changed(&projection, &AvatarProjection::changed);
    const QHash<QString, AvatarReference> listed{{kAlice, reference('1', 1)}, {kBob, reference('2', 1)}};
    // The first argument names the people to show, the second everyone still listed, whose entries
    // and files are to be kept.
    projection.reconcile(listed, listed);
    projection.setEnabled(true);
    awaitRequests(2);
    const QString alice = projection.source(kAlice);
    ASSERT_FALSE(alice.isEmpty());

    const int before = static_cast<int>(changed.count());
    projection.reconcile({}, listed);
    EXPECT_EQ(changed.count(), before + 1);
    EXPECT_TRUE(projection.source(kAlice).isEmpty());
    EXPECT_TRUE(cached(reference('1', 1)));
    EXPECT_TRUE(cached(reference('2', 1)));

    projection.reconcile(listed, listed);
    runFor(100);
    EXPECT_EQ(changed.count(), before + 2);
    // The same data URL returns while the request total stays at 2, so the kept entry was reused.
    EXPECT_EQ(projection.source(kAlice), alice);
    EXPECT_EQ(requests(), 2) << "shown again without a download";

    // Hidden again, then Alice's reference changes and Bob leaves the lists.
    projection.reconcile({}, listed);
    // Nobody is shown at this point, so only the second argument can cause the deletions: Alice's
    // listed revision no longer matches her file, and Bob is missing.
    projection.reconcile({}, {{kAlice, reference('1', 2)}});
    EXPECT_FALSE(cached(reference('1', 1)));
    EXPECT_FALSE(cached(reference('2', 1)));
}

}  // namespace
}  // namespace vesk::app
