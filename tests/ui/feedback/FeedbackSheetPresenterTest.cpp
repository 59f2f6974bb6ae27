#include "ui/feedback/FeedbackSheetPresenter.h"

#include "app/AppModel.h"
#include "cloud/VelkaBackendTypes.h"
#include "core/AppSettings.h"
#include "core/FeedbackDraft.h"
#include "support/RunTask.h"
#include "support/app/FakeAppServices.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

using ui::FeedbackSheetPresenter;

class FeedbackSheet : public ::testing::Test {
protected:
    void SetUp() override { model = env.makeModel(); }
    void storeDraft(const FeedbackDraft& draft) { env.defaults.setData(AppSettingsKey::feedbackDraft, draft.encode()); }
    std::optional<FeedbackDraft> storedDraft() const
    {
        const auto data = env.defaults.dataValue(AppSettingsKey::feedbackDraft);
        return data ? FeedbackDraft::decode(*data) : std::nullopt;
    }
    void flush() { QCoreApplication::processEvents(); }

    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
};

TEST_F(FeedbackSheet, OpensEmptyWithDiagnosticsOnAndFocusInTheEditor)
{
    FeedbackSheetPresenter sheet(*model);
    sheet.appear();
    flush();
    EXPECT_TRUE(sheet.message().isEmpty());
    EXPECT_TRUE(sheet.includeDiagnostics());
    EXPECT_TRUE(sheet.messageFocused());
    EXPECT_FALSE(sheet.canSubmit());
    EXPECT_TRUE(sheet.placeholderVisible());
    EXPECT_EQ(sheet.sendTitle(), QStringLiteral("Send Feedback"));
    EXPECT_FALSE(env.defaults.contains(AppSettingsKey::feedbackDraft));
}

TEST_F(FeedbackSheet, RestoresDraftsByContent)
{
    struct Case {
        const char* name;
        FeedbackDraft draft;
        bool focused;
        QString caption;
    };
    const QDateTime now = env.clock.now();
    const QString off = QStringLiteral("Only your message and optional email will be sent.");
    const QList<Case> cases = {
        {"message", {QStringLiteral("It crashed"), QStringLiteral("a@b.c"), true, now}, false, QString()},
        {"email only", {QString(), QStringLiteral("a@b.c"), true, now}, true, QString()},
        {"switch off", {QStringLiteral("Hi"), QString(), false, now}, false, off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeDraft(c.draft);
        FeedbackSheetPresenter sheet(*model);
        sheet.appear();
        flush();
        EXPECT_EQ(sheet.message(), c.draft.message);
        EXPECT_EQ(sheet.email(), c.draft.email);
        EXPECT_EQ(sheet.includeDiagnostics(), c.draft.includeDiagnostics);
        EXPECT_EQ(sheet.messageFocused(), c.focused);
        if (!c.caption.isEmpty()) {
            EXPECT_EQ(sheet.diagnosticsCaption(), c.caption);
        } else {
            EXPECT_TRUE(sheet.diagnosticsCaption().contains(QStringLiteral("OS version")));
        }
    }
}

TEST_F(FeedbackSheet, DraftIsKeptFourteenDaysFromItsLastChange)
{
    const QDateTime now = env.clock.now();
    storeDraft({QStringLiteral("kept"), QString(), true, now.addSecs(-1209600)});
    {
        FeedbackSheetPresenter sheet(*model);
        sheet.appear();
        EXPECT_EQ(sheet.message(), QStringLiteral("kept"));
        // Restoring rewrites the draft with the current time.
        ASSERT_TRUE(storedDraft());
        EXPECT_EQ(storedDraft()->updatedAt, now);
    }
    storeDraft({QStringLiteral("expired"), QString(), true, now.addSecs(-1209601)});
    FeedbackSheetPresenter sheet(*model);
    sheet.appear();
    EXPECT_TRUE(sheet.message().isEmpty());
    EXPECT_FALSE(env.defaults.contains(AppSettingsKey::feedbackDraft));
}

TEST_F(FeedbackSheet, EveryChangeRewritesOrRemovesTheDraft)
{
    FeedbackSheetPresenter sheet(*model);
    sheet.appear();
    sheet.setMessage(QStringLiteral("  \n "));
    EXPECT_FALSE(env.defaults.contains(AppSettingsKey::feedbackDraft)) << "blank text writes no draft";
    EXPECT_TRUE(sheet.placeholderVisible());
    EXPECT_FALSE(sheet.canSubmit());

    sheet.setEmail(QStringLiteral("me@example.org"));
    ASSERT_TRUE(storedDraft());
    EXPECT_EQ(storedDraft()->message, QStringLiteral("  \n ")) << "stored as typed";
    sheet.setMessage(QStringLiteral("Hello"));
    EXPECT_EQ(storedDraft()->message, QStringLiteral("Hello"));
    EXPECT_TRUE(sheet.canSubmit());

    sheet.setMessage(QString());
    sheet.setEmail(QString());
    EXPECT_FALSE(env.defaults.contains(AppSettingsKey::feedbackDraft));
    sheet.setIncludeDiagnostics(false);
    EXPECT_FALSE(env.defaults.contains(AppSettingsKey::feedbackDraft)) << "the switch alone writes no draft";
}

TEST_F(FeedbackSheet, SuccessClosesTheSheetAndNextPresentationIsEmpty)
{
    model->setIsFeedbackSheetPresented(true);
    FeedbackSheetPresenter sheet(*model);
    int closes = 0;
    QObject::connect(&sheet, &FeedbackSheetPresenter::closeRequested, [&] { ++closes; });
    sheet.appear();
    sheet.setMessage(QStringLiteral(" Works well \n"));
    sheet.setIncludeDiagnostics(false);
    runTask(sheet.submit());
    ASSERT_EQ(env.feedback.size(), 1);
    EXPECT_EQ(env.feedback[0].message, QStringLiteral("Works well"));
    EXPECT_FALSE(env.feedback[0].context.has_value());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(model->isFeedbackSheetPresented());
    EXPECT_FALSE(env.defaults.contains(AppSettingsKey::feedbackDraft));

    FeedbackSheetPresenter next(*model);
    next.appear();
    EXPECT_TRUE(next.message().isEmpty());
}

TEST_F(FeedbackSheet, FailureShowsTheBannerAndKeepsEverything)
{
    env.feedbackFailure = QStringLiteral("Velka's service is not configured in this build.");
    model = env.makeModel();
    FeedbackSheetPresenter sheet(*model);
    int closes = 0;
    QObject::connect(&sheet, &FeedbackSheetPresenter::closeRequested, [&] { ++closes; });
    sheet.appear();
    sheet.setMessage(QStringLiteral("Broken"));
    runTask(sheet.submit());
    EXPECT_TRUE(sheet.hasError());
    EXPECT_EQ(sheet.errorMessage(), *env.feedbackFailure);
    EXPECT_EQ(sheet.message(), QStringLiteral("Broken"));
    EXPECT_FALSE(sheet.isSubmitting());
    EXPECT_EQ(closes, 0);
    ASSERT_TRUE(storedDraft());
    EXPECT_EQ(storedDraft()->message, QStringLiteral("Broken"));

    // Sending again clears the banner first.
    env.feedbackFailure.reset();
    model = env.makeModel();
    FeedbackSheetPresenter again(*model);
    again.appear();
    EXPECT_EQ(again.message(), QStringLiteral("Broken"));
    runTask(again.submit());
    EXPECT_FALSE(again.hasError());
}

TEST_F(FeedbackSheet, FieldsAreReadOnlyWhileSending)
{
    // Text typed during the upload would vanish with the draft when the upload is accepted.
    AppServices services = env.services();
    ManualClock* clock = &env.clock;
    QList<FeedbackSubmission> sent;
    services.submitFeedback = [clock, &sent](FeedbackSubmission submission) -> QCoro::Task<void> {
        co_await clock->sleep(1s);
        sent.append(submission);
    };
    AppModel slowModel(services, env.defaults);
    FeedbackSheetPresenter sheet(slowModel);
    sheet.appear();
    sheet.setMessage(QStringLiteral("First thought"));
    sheet.send();
    EXPECT_TRUE(sheet.isSubmitting());
    EXPECT_EQ(sheet.sendTitle(), QStringLiteral("Sending\u2026"));
    EXPECT_FALSE(sheet.canSubmit());
    sheet.setMessage(QStringLiteral("First thought, and a second one"));
    sheet.setEmail(QStringLiteral("late@example.org"));
    EXPECT_EQ(sheet.message(), QStringLiteral("First thought"));
    EXPECT_TRUE(sheet.email().isEmpty());
    env.clock.advance(1s);
    flush();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sheet.isSubmitting());
}

} // namespace
} // namespace velka::test
