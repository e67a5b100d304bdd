// The attachment work's passes over the real runtime of a fresh profile (whose steps have nothing
// to do) with scripted work in a few of its entries, against a scripted TLS server. The timing
// record is shortened, so back-off runs in milliseconds: the doubling back-off with its cap and
// reset, a step backing off while the others run, wakes and cancellations during a pass, the gate,
// the reuse question given up after three failures, and the handing-on hook.
#include "kit/attachment/attachment_test_records.h"
#include "kit/attachment/attachment_work.h"
#include "kit/attachment/scripted_work_entries.h"
#include "kit/runtime/runtime_fixture.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_https.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::kit {
namespace {

using testing::httpResponse;
using testing::RecordedRequest;
using testing::workScript;
using Step = AttachmentWork::Step;

// An upper bound on each wait, not a delay. The waits below pass it to runUntil together with a
// condition, so a slow machine costs time, not a failure.
constexpr int kAttachmentWorkDeadlineMs = 10000;
// Long enough that a step backing off never comes due during a test.
constexpr int kLongBackoffMs = 600000;

// Sets only the two retry fields, so the other timings keep their defaults. Equal arguments give a
// constant delay, because the first delay is then already at the cap.
KitTimings backoff(int firstMs, int maxMs) {
    KitTimings timings;
    timings.attachmentRetryFirstMs = firstMs;
    timings.attachmentRetryMaxMs = maxMs;
    return timings;
}

// The retryable answer: a download that gets it is recorded as RetryLater, and an upload that gets
// it leaves its step backing off.
QByteArray unavailable() { return httpResponse(503, {}, {{"Content-Type", "application/json"}}); }

// The hash header is computed from the very body sent, so header and body agree. The first test
// needs that to see Downloaded recorded.
QByteArray downloaded() {
    const QByteArray body = testing::chunkBytes(100, 'd');
    return httpResponse(200, body, {{"Content-Type", "application/octet-stream"},
                                    {"X-Vesk-Ciphertext-SHA256", lowerHexSha256(body)}});
}

// Identity and length come from scriptedUploadBytes(), the same bytes nextUpload hands out, so the
// reply describes exactly the chunk the work sent. Changing one side alone would make them
// disagree.
QByteArray stored() {
    const QByteArray bytes = testing::scriptedUploadBytes();
    const QByteArray body = "{\"status\":\"stored\",\"ciphertextIdentity\":\"" + lowerHexSha256(bytes) +
                            "\",\"byteLength\":" + QByteArray::number(bytes.size()) + "}";
    return httpResponse(201, body, {{"Content-Type", "application/json"}});
}

bool isDownload(const RecordedRequest& request) { return request.method == "GET"; }
bool isUpload(const RecordedRequest& request) { return request.method == "PUT"; }

class AttachmentWorkTest : public ::testing::Test {
protected:
    // The handler looks up answer_ at each request, so a test can replace it after the server has
    // been built, even between two works in one test.
    AttachmentWorkTest() : https_([this](const RecordedRequest& request) { return answer_(request); }) {}

    // The script is process-wide and would otherwise carry work over from an earlier test.
    // bindProfile must give a result that tests false for the fixture to go on.
    void SetUp() override {
        workScript().reset();
        runtime_ = folder_.openWithGeneration(generation_, testing::scriptedWorkEntries());
        ASSERT_TRUE(runtime_);
        DeviceIdentityState identity{};
        ASSERT_FALSE(runtime_->bindProfile(QStringLiteral("Halvo Windows"), generation_, identity));
    }

    // The work holds a raw pointer to the runtime, so it goes first. Doing it here rather than
    // leaving it to the destructor also matters because passes_ is declared after work_ and would
    // be destroyed before it, while the work's signal handler appends to it.
    void TearDown() override {
        work_.reset();
        runtime_.reset();
    }

    // Replaces any earlier work, so a reference returned before is dead after this call. A new
    // work starts with fresh retry slots, but passes_, handedOn_, the script and the server's
    // request log carry over; tests that loop clear them or subtract a count taken beforehand.
    AttachmentWork& makeWork(KitTimings timings, std::optional<RuntimeGeneration> generation = std::nullopt) {
        // The gate reads active_ each time it is asked, so a test can close it in the middle of an
        // exchange.
        work_ = std::make_unique<AttachmentWork>(
            runtime_.get(), generation.value_or(generation_), QString::fromLatin1(testing::kTransferDevice), &context_,
            [this] { return active_; }, [this] { ++handedOn_; }, timings);
        // Without a receiver object the connection lasts as long as the work itself, so a
        // destroyed work reports nothing more.
        QObject::connect(work_.get(), &AttachmentWork::passEnded,
                         [this](AttachmentPassResult result) { passes_.append(result); });
        return *work_;
    }

    // Counts over the server's whole log, which is not cleared within a test. Where several works
    // run in one test, take the count before and compare the difference.
    int requestsWhere(bool (*matches)(const RecordedRequest&)) {
        int count = 0;
        for (const RecordedRequest& request : https_.server().requests()) count += matches(request) ? 1 : 0;
        return count;
    }

    bool runUntil(const std::function<bool()>& done, const std::string& step) {
        return testing::runUntil(done, kAttachmentWorkDeadlineMs, step);
    }

    std::function<QByteArray(const RecordedRequest&)> answer_ = [](const RecordedRequest&) { return unavailable(); };
    testing::ScriptedHttps https_;
    testing::CountingAuthorization authorization_;
    // Built from https_ and authorization_, so it has to be declared after both: members are
    // initialised in declaration order.
    AttachmentHttpContext context_{&https_.endpoints(), https_.client(), authorization_};
    testing::RuntimeProfileFolder folder_;
    RuntimeGeneration generation_;
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<AttachmentWork> work_;
    bool active_ = true;
    int handedOn_ = 0;
    QList<AttachmentPassResult> passes_;
};

// With 20 and 160 the waits before attempts 2 to 7 are 20, 40, 80, 160, 160 and 160 ms. The slot
// already holds the following delay when an attempt goes out, so at those attempts it reads 40,
// 80, 160, 160, 160 and 160.
TEST_F(AttachmentWorkTest, AFailingDownloadBacksOffDoublingToTheCapAndASuccessResetsIt) {
    constexpr int kFirst = 20;
    constexpr int kMax = 160;
    constexpr int kFailures = 6;
    AttachmentWork& work = makeWork(backoff(kFirst, kMax));
    workScript().downloads = 1;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> attempts;
    QList<RetrySlot> slotsAtAttempt;
    answer_ = [&](const RecordedRequest&) {
        attempts.append(clock.elapsed());
        slotsAtAttempt.append(work.retrySlot(Step::Download));
        // The current attempt is already in the list, so requests one to six get a 503 and the
        // seventh gets the chunk.
        return attempts.size() <= kFailures ? unavailable() : downloaded();
    };
    work.wake(false);
    ASSERT_TRUE(runUntil([] { return workScript().downloads == 0; }, "download succeeded"));

    // An assertion that stops the test, because the loop below indexes both lists up to kFailures.
    ASSERT_EQ(attempts.size(), kFailures + 1);
    // Only a lower bound is checked on the gaps, since a busy machine can stretch them. For 20 ms
    // it is 20 * 95 / 100 - 2 = 17 ms, for 160 ms it is 150 ms.
    int delay = kFirst;
    for (int attempt = 1; attempt <= kFailures; ++attempt) {
        // Less the 5 % a coarse timer may fire early and 2 ms for whole-millisecond readings.
        EXPECT_GE(attempts[attempt] - attempts[attempt - 1], delay * 95 / 100 - 2) << "attempt " << attempt;
        EXPECT_EQ(slotsAtAttempt[attempt].delayMs, std::min(2 * delay, kMax)) << "attempt " << attempt;
        delay = std::min(2 * delay, kMax);
    }
    // Success clears the due time and puts the delay back to the first value, so a later failure
    // would start at 20 ms again.
    EXPECT_EQ(work.retrySlot(Step::Download), (RetrySlot{0, kFirst}));
    const QList<std::uint32_t> kinds = workScript().recordedDownloads;
    EXPECT_EQ(kinds.count(static_cast<std::uint32_t>(ChunkDownloadResult::Kind::RetryLater)), kFailures);
    EXPECT_EQ(kinds.back(), static_cast<std::uint32_t>(ChunkDownloadResult::Kind::Downloaded));
}

// The download fails once and then waits ten minutes, far beyond the test's deadline. The three
// uploads can therefore finish only if one step's back-off does not hold up the others.
TEST_F(AttachmentWorkTest, AStepBackingOffIsSkippedWhileTheOthersRun) {
    AttachmentWork& work = makeWork(backoff(kLongBackoffMs, kLongBackoffMs));
    workScript().downloads = 1;
    workScript().uploads = 3;
    answer_ = [](const RecordedRequest& request) { return isUpload(request) ? stored() : unavailable(); };
    work.wake(false);
    ASSERT_TRUE(runUntil([] { return workScript().uploads == 0; }, "three uploads"));
    // The upload counter drops while a pass is still recording, before that pass reports its end,
    // so the result needs a wait of its own.
    ASSERT_TRUE(runUntil([&] { return passes_.back() == AttachmentPassResult::Waiting; }, "the last pass"));

    EXPECT_EQ(workScript().recordedUploads.size(), 3);
    EXPECT_EQ(workScript().downloadHandouts, 1);
    EXPECT_EQ(requestsWhere(isDownload), 1);
    // A due time other than 0 marks a step that is waiting. The work stays scheduled because the
    // download still has to be tried again.
    EXPECT_NE(work.retrySlot(Step::Download).dueAt, 0);
    EXPECT_EQ(passes_.back(), AttachmentPassResult::Waiting);
    EXPECT_TRUE(work.isScheduled());
}

// The wake arrives while the server is answering the first upload, which then fails. Both variants
// start a second pass at once. Without a reset the upload is still backing off, so that pass sends
// nothing and also ends Waiting; with a reset it sends the chunk again and stores it.
TEST_F(AttachmentWorkTest, AWakeDuringAPassStartsTheNextAtOnceAndResetsOnlyWhenAsked) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "wake(true)" : "wake(false)");
        workScript().reset();
        passes_.clear();
        AttachmentWork& work = makeWork(backoff(kLongBackoffMs, kLongBackoffMs));
        const int uploadsBefore = requestsWhere(isUpload);
        workScript().uploads = 1;
        bool woken = false;
        answer_ = [&](const RecordedRequest&) {
            if (woken) return stored();
            // Set before the wake, so only the first request wakes the work. A second request,
            // which only the reset case makes, is answered as stored.
            woken = true;
            work.wake(reset);
            return unavailable();
        };
        work.wake(false);
        ASSERT_TRUE(runUntil([&] { return passes_.size() >= 2; }, "the pass after the wake"));
        // Leaves time for a surplus pass or request to show up; the exact counts below would then
        // fail.
        testing::runFor(50);

        if (reset) {
            EXPECT_EQ(requestsWhere(isUpload) - uploadsBefore, 2);
            EXPECT_EQ(workScript().uploads, 0);
            EXPECT_EQ(work.retrySlot(Step::Upload), (RetrySlot{0, kLongBackoffMs}));
        } else {
            EXPECT_EQ(requestsWhere(isUpload) - uploadsBefore, 1);
            EXPECT_EQ(passes_, (QList<AttachmentPassResult>{AttachmentPassResult::Waiting, AttachmentPassResult::Waiting}));
            EXPECT_NE(work.retrySlot(Step::Upload).dueAt, 0);
        }
    }
}

// Cancelling the transfer being uploaded drops the server's answer, so the chunk is still in the
// script and is sent again: two requests. Cancelling another transfer lets the answer count: one
// request. In both cases the back-off is reset.
TEST_F(AttachmentWorkTest, ACancelledTransferAbandonsOnlyItsOwnUploadAndResetsTheBackoff) {
    struct Case {
        const char* cancelled;
        int uploadRequests;
    };
    for (const Case& c : {Case{testing::kScriptedUploadTransfer, 2}, Case{"another-transfer", 1}}) {
        SCOPED_TRACE(c.cancelled);
        workScript().reset();
        AttachmentWork& work = makeWork(backoff(kLongBackoffMs, kLongBackoffMs));
        const int uploadsBefore = requestsWhere(isUpload);
        workScript().downloads = 1;
        workScript().uploads = 1;
        bool cancelled = false;
        answer_ = [&](const RecordedRequest& request) {
            if (!isUpload(request)) return unavailable();
            // Cancels during the first upload only. Cancelling each time would abandon every
            // upload in the first case, and the script would never run out.
            if (!cancelled) {
                cancelled = true;
                work.transferCancelled(QString::fromLatin1(c.cancelled));
            }
            return stored();
        };
        work.wake(false);
        ASSERT_TRUE(runUntil([] { return workScript().uploads == 0; }, "the upload"));
        // Every download gets a 503 and its back-off is ten minutes, so a second handout within
        // the deadline can come only from the reset.
        ASSERT_TRUE(runUntil([&] { return workScript().downloadHandouts == 2; }, "the download tried again"));

        EXPECT_EQ(requestsWhere(isUpload) - uploadsBefore, c.uploadRequests);
        // An abandoned upload is never recorded.
        EXPECT_EQ(workScript().recordedUploads,
                  QList<std::uint32_t>{static_cast<std::uint32_t>(ChunkUploadResult::Kind::Stored)});
    }
}

// The script is empty, so the calls reach the real runtime, which has nothing to do. The short run
// after the first pass would reveal a second one, and the comparison with a one-element list would
// then fail.
TEST_F(AttachmentWorkTest, WithNothingToDoThePassLeavesNoTimer) {
    AttachmentWork& work = makeWork(backoff(kLongBackoffMs, kLongBackoffMs));
    work.wake(false);
    ASSERT_TRUE(runUntil([&] { return !passes_.isEmpty(); }, "the pass"));
    testing::runFor(20);
    EXPECT_EQ(passes_, QList<AttachmentPassResult>{AttachmentPassResult::Idle});
    EXPECT_FALSE(work.isScheduled());
    EXPECT_FALSE(work.isRunning());
    EXPECT_TRUE(https_.server().requests().isEmpty());
}

// The one scripted upload stays pending through all three blocks because none of them records a
// result, so the work never stops merely for lack of something to do.
TEST_F(AttachmentWorkTest, AClosedGateOrAStaleGenerationEndsTheWork) {
    workScript().uploads = 1;
    {
        SCOPED_TRACE("closed gate");
        active_ = false;
        AttachmentWork& work = makeWork(KitTimings{});
        work.wake(true);
        work.transferCancelled(QStringLiteral("any"));
        // There is no event to wait for when nothing may happen, so a fixed time passes instead.
        // The handout count then shows that the work did not even ask for a chunk.
        testing::runFor(50);
        EXPECT_TRUE(passes_.isEmpty());
        EXPECT_FALSE(work.isScheduled());
        EXPECT_EQ(workScript().uploadHandouts, 0);
    }
    {
        SCOPED_TRACE("gate closing during the exchange");
        active_ = true;
        AttachmentWork& work = makeWork(KitTimings{});
        // The gate is open when the upload is sent and closes just before the reply. The 201
        // arrives, yet it must not be recorded, and the pass ends Halted.
        answer_ = [this](const RecordedRequest&) {
            active_ = false;
            return stored();
        };
        work.wake(false);
        ASSERT_TRUE(runUntil([&] { return !passes_.isEmpty(); }, "the pass"));
        EXPECT_EQ(passes_, QList<AttachmentPassResult>{AttachmentPassResult::Halted});
        EXPECT_EQ(requestsWhere(isUpload), 1);
        EXPECT_TRUE(workScript().recordedUploads.isEmpty());
        EXPECT_FALSE(work.isScheduled());
    }
    {
        SCOPED_TRACE("stale generation");
        active_ = true;
        // Drops the Halted of the block before, which would satisfy the wait below at once.
        passes_.clear();
        AttachmentWork& work = makeWork(KitTimings{}, RuntimeGeneration{generation_.value + 1});
        work.wake(false);
        ASSERT_TRUE(runUntil([&] { return !passes_.isEmpty(); }, "the pass"));
        EXPECT_EQ(passes_, QList<AttachmentPassResult>{AttachmentPassResult::Halted});
        EXPECT_FALSE(work.isScheduled());
    }
}

// The server's handler destroys the work while its request is open. The test goes through work_
// rather than a kept reference, and waits on asked, because a destroyed work no longer reports the
// end of its pass.
TEST_F(AttachmentWorkTest, DestroyingTheWorkDuringAnExchangeRecordsNothing) {
    makeWork(KitTimings{});
    workScript().uploads = 1;
    bool asked = false;
    answer_ = [&](const RecordedRequest&) {
        asked = true;
        work_.reset();
        return stored();
    };
    work_->wake(false);
    ASSERT_TRUE(runUntil([&] { return asked; }, "the upload request"));
    testing::runFor(50);
    EXPECT_TRUE(workScript().recordedUploads.isEmpty());
    EXPECT_TRUE(passes_.isEmpty());
}

// A 503 and a 401 both count as no answer. After the third the work stops asking and applies the
// upload decision, so an unreachable service cannot hold the attachment back for good. The 5 to 20
// ms back-off lets the three attempts run quickly.
TEST_F(AttachmentWorkTest, TheThirdUnansweredReuseQuestionUploadsInstead) {
    for (const int status : {503, 401}) {
        SCOPED_TRACE(status);
        workScript().reset();
        AttachmentWork& work = makeWork(backoff(5, 20));
        const int asked = https_.server().requests().size();
        workScript().reusePending = true;
        answer_ = [status](const RecordedRequest&) {
            return httpResponse(status, {}, {{"Content-Type", "application/json"}});
        };
        work.wake(false);
        ASSERT_TRUE(runUntil([] { return !workScript().appliedDecisions.isEmpty(); }, "the decision"));
        // Nothing else is scripted, so every request since the count was taken is the reuse
        // question.
        EXPECT_EQ(https_.server().requests().size() - asked, 3);
        EXPECT_EQ(workScript().appliedDecisions,
                  QList<std::uint32_t>{static_cast<std::uint32_t>(VESK_RUNTIME_REUSE_DECISION_UPLOAD)});
    }
    // Checked after both rounds: the three come from the 401 round, and the 503 round adds none.
    EXPECT_EQ(authorization_.unauthorizedReports, 3);
}

// The reply repeats the attachment id found in the question, so it belongs to whatever the work
// asked about. One answer is enough here, and it is applied as REUSE without the fallback to
// uploading.
TEST_F(AttachmentWorkTest, AnAnsweredReuseQuestionIsAppliedAsAnswered) {
    AttachmentWork& work = makeWork(KitTimings{});
    workScript().reusePending = true;
    answer_ = [](const RecordedRequest& request) {
        const QJsonObject asked = QJsonDocument::fromJson(request.body).object();
        const QByteArray body = "{\"attachmentId\":\"" + asked.value(QLatin1String("attachmentId")).toString().toLatin1() +
                                "\",\"status\":\"reuseAvailable\"}";
        return httpResponse(200, body, {{"Content-Type", "application/json"}});
    };
    work.wake(false);
    ASSERT_TRUE(runUntil([] { return !workScript().appliedDecisions.isEmpty(); }, "the decision"));
    EXPECT_EQ(workScript().appliedDecisions,
              QList<std::uint32_t>{static_cast<std::uint32_t>(VESK_RUNTIME_REUSE_DECISION_REUSE)});
}

TEST_F(AttachmentWorkTest, EachAttachmentHandedOnCallsTheHookOnce) {
    AttachmentWork& work = makeWork(KitTimings{});
    workScript().queueable = 2;
    work.wake(false);
    ASSERT_TRUE(runUntil([] { return workScript().queued == 2; }, "two attachments handed on"));
    // The queued counter rises inside the runtime entry, before the work has seen the result. The
    // hook count is therefore read only once the work has stopped running.
    ASSERT_TRUE(runUntil([&] { return !work.isRunning(); }, "the pass"));
    EXPECT_EQ(handedOn_, 2);
    EXPECT_EQ(passes_.first(), AttachmentPassResult::MoreWork);
}

}  // namespace
}  // namespace vesk::kit
