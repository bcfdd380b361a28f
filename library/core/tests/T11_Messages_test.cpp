/*
 * Checks how messages and questions reach the user. A call such as ShowError or Sure fills a
 * MessageRequest with caption, text and default answer, hands it to the current presenter, and for
 * a question returns the presenter's answer. The tests install a presenter that records requests,
 * then compare what arrived. Presenter and application language are global, so both are put back
 * at the end of a scope.
 */
#include "Errors.h"
#include "T11.h"

#include <gtest/gtest.h>

#include <QList>

#include <stdexcept>

namespace T11_Messages_test {

// Records every message and answers questions as told.
class RecordingPresenter : public MessagePresenter {
public:
    bool answer = true;
    // Holds copies, so a request can be examined after the call that made it has returned.
    QList<MessageRequest> seen;
    bool present(const MessageRequest& r) override
    {
        seen.append(r);
        return answer;
    }
};

// Only remembers and restores; a test may change the language several times in between.
struct LanguageGuard {
    TBiDiMode saved = ApplicationBiDiMode();
    ~LanguageGuard() { SetApplicationBiDiMode(saved); }
};

TEST(Messages, ShowErrorIsSilentForTheAbortMessageInAnyCase)
{
    RecordingPresenter p;
    ScopedMessagePresenter scope(&p);
    for (const char* text : {"Operation aborted", "operation ABORTED", "OPERATION ABORTED"})
        ShowError(QString::fromLatin1(text));
    EXPECT_TRUE(p.seen.isEmpty());
    ShowError(QStringLiteral("Operation aborted."));  // not the abort message
    EXPECT_EQ(p.seen.size(), 1);
}

TEST(Messages, ShowErrorAndAbortShowsThenThrowsEAbort)
{
    RecordingPresenter p;
    ScopedMessagePresenter scope(&p);
    QObject field;
    try {
        ShowErrorAndAbort(QStringLiteral("Name is required"), &field);
        FAIL() << "no exception";
    } catch (const EAbort& e) {
        // EAbort carries the very text that ShowError ignores, so a handler that passes its
        // message on to ShowError does not show a second message.
        EXPECT_EQ(e.message(), QStringLiteral("Operation aborted"));
    }
    // An assert, since the lines below index the first request.
    ASSERT_EQ(p.seen.size(), 1);
    EXPECT_EQ(p.seen[0].kind, MessageKind::Error);
    EXPECT_TRUE(p.seen[0].aborts);
    EXPECT_EQ(p.seen[0].text, QStringLiteral("Name is required"));
    EXPECT_EQ(p.seen[0].focusOn, &field);
    // Nothing is shown for an abort message, but the abort still happens.
    EXPECT_THROW(ShowErrorAndAbort(QStringLiteral("operation aborted")), EAbort);
    EXPECT_EQ(p.seen.size(), 1);
}

TEST(Messages, CaptionsAndSureTextFollowTheApplicationLanguage)
{
    LanguageGuard guard;
    RecordingPresenter p;
    ScopedMessagePresenter scope(&p);
    const struct {
        TBiDiMode mode;
        const char16_t* info;
        const char16_t* error;
        const char16_t* alert;
        // Sure adds its question in the application language but leaves the caller's text as
        // given, hence "Delete?" before the Arabic words. SelectYes adds nothing.
        const char16_t* sure;
    } cases[] = {
        {bdLeftToRight, u"Information", u"Error", u"Alert", u"Delete? Are you sure?"},
        {bdRightToLeft, u"معلومات", u"خطأ", u"تنبيه", u"Delete? هل أنت متأكد؟"},
    };
    for (const auto& c : cases) {
        SetApplicationBiDiMode(c.mode);
        // Without this, positions 0 to 3 would still be the requests of the previous language.
        p.seen.clear();
        ShowMsg(QStringLiteral("m"));
        ShowError(QStringLiteral("e"));
        Sure(QStringLiteral("Delete?"), false);
        SelectYes(QStringLiteral("Replace?"), true);
        ASSERT_EQ(p.seen.size(), 4);
        EXPECT_EQ(p.seen[0].caption, QString::fromUtf16(c.info));
        EXPECT_EQ(p.seen[1].caption, QString::fromUtf16(c.error));
        EXPECT_EQ(p.seen[2].caption, QString::fromUtf16(c.alert));
        EXPECT_EQ(p.seen[2].text, QString::fromUtf16(c.sure));
        EXPECT_FALSE(p.seen[2].defaultYes);
        EXPECT_EQ(p.seen[3].text, QStringLiteral("Replace?"));
        EXPECT_TRUE(p.seen[3].defaultYes);
        EXPECT_EQ(p.seen[3].rightToLeft, c.mode == bdRightToLeft);
    }
}

TEST(Messages, QuestionsReturnThePresentersAnswer)
{
    RecordingPresenter p;
    ScopedMessagePresenter scope(&p);
    p.answer = false;
    EXPECT_FALSE(Sure(QStringLiteral("x"), true));
    p.answer = true;
    EXPECT_TRUE(SelectYes(QStringLiteral("x"), false));
}

TEST(Messages, DefaultPresenterAnswersEachQuestionWithItsDefault)
{
    // A null presenter selects the default one, which returns the default passed with the
    // question.
    ScopedMessagePresenter scope(nullptr);
    EXPECT_EQ(CurrentMessagePresenter(), &DefaultMessagePresenter());
    EXPECT_TRUE(Sure(QStringLiteral("x"), true));
    EXPECT_FALSE(SelectYes(QStringLiteral("x"), false));
}

TEST(Messages, AThrowingPresenterFallsBackToTheDefault)
{
    // A failing display must not change the outcome: its exception is swallowed, Sure still
    // returns its default, and ShowErrorAndAbort still ends in EAbort, not in runtime_error.
    struct Throwing : MessagePresenter {
        bool present(const MessageRequest&) override { throw std::runtime_error("no display"); }
    } p;
    ScopedMessagePresenter scope(&p);
    EXPECT_NO_THROW(ShowError(QStringLiteral("e")));
    EXPECT_TRUE(Sure(QStringLiteral("x"), true));
    EXPECT_THROW(ShowErrorAndAbort(QStringLiteral("e")), EAbort);
}

TEST(Messages, ScopedPresenterRestoresThePreviousOne)
{
    // Both presenters are declared before the scopes, so they still exist when the scopes put the
    // previous one back.
    RecordingPresenter outer, inner;
    ScopedMessagePresenter a(&outer);
    {
        ScopedMessagePresenter b(&inner);
        EXPECT_EQ(CurrentMessagePresenter(), &inner);
    }
    EXPECT_EQ(CurrentMessagePresenter(), &outer);
}

} // namespace T11_Messages_test
