/*
 * Checks the fields that keep dates and times in plain integer columns and turn them to and from
 * typed text. A date is stored as year, month and day in one number, and a time as hours times 100
 * plus minutes. The tests set a field through code or as typed text, then compare the stored
 * integer, the shown text or the refusal. Language, which decides messages and the am/pm letters,
 * is application-wide state, so a guard sets and restores it, and messages go to a recording
 * presenter instead of the screen.
 */
#include "ClientDataSet.h"
#include "Errors.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T11_dbControls_Fields.h"
#include "T60_Classes_Fields.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace datefields_test {

using namespace dataset_testdata;

class RecordingPresenter : public MessagePresenter {
public:
    // The two lists grow together, so an entry in one belongs to the entry at the same index in
    // the other.
    QStringList shown;
    QList<QObject*> focus;
    bool present(const MessageRequest& r) override
    {
        shown.append(r.text);
        focus.append(r.focusOn);
        // Answers with the default of the request, so a question does not hold up the test.
        return r.defaultYes;
    }
};

// The application's language for one test.
class Language {
public:
    // The old mode is read in the initializer, before the body changes it; the destructor puts it
    // back even when an exception ends the scope.
    explicit Language(TBiDiMode mode) : m_saved(ApplicationBiDiMode()) { SetApplicationBiDiMode(mode); }
    ~Language() { SetApplicationBiDiMode(m_saved); }

private:
    TBiDiMode m_saved;
};

// A data set with one declared field of each kind, in insert state.
struct Fixture {
    ClientDataSet ds;
    // Members are initialized in the order they are declared, so ds exists before the fields are
    // added to it. The data set takes the fields over, and these pointers are good for as long as
    // it keeps them.
    Tx11DateField* date = ds.addField(std::make_unique<Tx11DateField>(QStringLiteral("D")));
    Tx11TimeField* time = ds.addField(std::make_unique<Tx11TimeField>(QStringLiteral("T")));
    Tx60DateField* oldDate = ds.addField(std::make_unique<Tx60DateField>(QStringLiteral("OD")));
    Tx60TimeField* oldTime = ds.addField(std::make_unique<Tx60TimeField>(QStringLiteral("OT")));
    Fixture()
    {
        // Runs after the member initializers, so the four fields are in place when the data set is
        // created. The appended record then gives the tests something to write into.
        ds.createDataSet();
        ds.append();
    }
};

// Folds three results into one string: the message of a refusal, "null", or the stored integer.
// With asText the text goes in as if typed in a control, through setText, which has its own
// messages and treatment of empty text; otherwise it goes through setAsString.
std::string outcome(Field* f, const QString& text, bool asText = false)
{
    try {
        if (asText) {
            f->setText(text);
        } else {
            f->setAsString(text);
        }
    } catch (const Exception& e) {
        return e.message().toStdString();
    }
    return f->isNull() ? "null" : std::to_string(f->asInteger());
}

TEST(Tx11DateField, ReadsAndShowsDates)
{
    Fixture fx;
    // The stored number is year * 10000 + month * 100 + day, so 5/1/2024 gives 20240105. The year
    // alone picks the calendar: 1445 and 1499 are read as Hijri, where a day may go up to 30 in
    // any month, and 2024 as Gregorian, where the length of the month counts. Years between and
    // outside the two ranges are refused, as the cases 1299, 1500, 1899 and 2101 show. A null in
    // the last column marks a refusal.
    const struct { const char* text; const char* result; const char* shown; } cases[] = {
        {"5/1/2024", "20240105", "5-1-2024"},
        {"5-1-2024", "20240105", "5-1-2024"},
        {"05.01.2024", "20240105", "5-1-2024"},
        {"5\\1\\2024", "20240105", "5-1-2024"},
        {"-5--1-2024/", "20240105", "5-1-2024"},       // separators before, after and doubled
        {"29-2-2024", "20240229", "29-2-2024"},
        {"12-9-1445", "14450912", "12-9-1445"},
        {"30-12-1445", "14451230", "30-12-1445"},       // a Hijri month's length plays no part
        {"1-1-2100", "21000101", "1-1-2100"},
        {"1-1-1499", "14990101", "1-1-1499"},
        {"1-1-1500", "Invalid date value.", nullptr},  // an integer date of year 1500 is no Hijri date
        {"15122026", "20261215", "15-12-2026"},         // typed without separators: ddmmyyyy
        {"01112026", "20261101", "1-11-2026"},
        {"01111447", "14471101", "1-11-1447"},
        {"31022026", "Invalid date value.", nullptr},
        {"1512026", "Invalid date value.", nullptr},    // seven digits are no date
        {" 15-12-2026 ", "20261215", "15-12-2026"},
        {"29-2-2023", "Invalid date value.", nullptr},
        {"31-4-2024", "Invalid date value.", nullptr},
        {"31-9-1445", "Invalid Hijri date.", nullptr},
        {"1-1-2101", "Invalid date value.", nullptr},
        {"1-1-1299", "Invalid date value.", nullptr},
        {"1-1-1899", "Invalid date value.", nullptr},
        {"0-1-2024", "Invalid date value.", nullptr},
        {"1-13-2024", "Invalid date value.", nullptr},
        {"5-2024", "Invalid date value.", nullptr},
        {"5-1-2024-7", "Invalid date value.", nullptr},
        {"a-1-2024", "'a' is not a valid integer value", nullptr},
        {"", "null", ""},
    };
    // Arabic-Indic digits, and the Arabic decimal separator between them, read as their Latin twins.
    for (const auto& [typed, result] : {std::pair{u"١٥-١٢-٢٠٢٦", 20261215}, std::pair{u"٠١١١٢٠٢٦", 20261101},
                                        std::pair{u"١٥٫١٢٫١٤٤٧", 14471215}}) {
        // Starts from a known date, so a text that is ignored cannot pass on the value left by the
        // one before.
        fx.date->setAsInteger(20000101);
        EXPECT_EQ(outcome(fx.date, QString::fromUtf16(typed)), std::to_string(result));
    }
    for (const auto& c : cases) {
        fx.date->setAsInteger(20000101);
        const std::string got = outcome(fx.date, QString::fromLatin1(c.text));
        // A refusal begins with the kind of fault; the form it wants follows (ARefusedDateSaysTheFormItWants).
        EXPECT_EQ(got.substr(0, std::strlen(c.result)), c.result) << c.text << ": " << got;
        if (c.shown) {
            EXPECT_EQ(fx.date->displayText(), QString::fromLatin1(c.shown)) << c.text;
            EXPECT_EQ(fx.date->text(), QString::fromLatin1(c.shown)) << c.text;
        } else {
            EXPECT_EQ(fx.date->asInteger(), 20000101) << c.text << ": a refused text keeps the value";
        }
    }
    fx.date->setAsDate(QDate(2024, 3, 15));
    EXPECT_EQ(fx.date->asInteger(), 20240315);
    EXPECT_EQ(fx.date->asDate(), QDate(2024, 3, 15));
    // Only text is checked; 99999999 has no such month or day and is kept as given.
    fx.date->setAsInteger(99999999);   // integers are stored unchecked
    EXPECT_EQ(fx.date->asInteger(), 99999999);
}

TEST(Tx11DateField, ErrorsAndTheEmptyTextFollowTheLanguage)
{
    Fixture fx;
    // The presenter is declared before the scope that installs it, so it is destroyed after the
    // scope has ended.
    RecordingPresenter presenter;
    ScopedMessagePresenter scope(&presenter);
    {
        Language arabic(bdRightToLeft);
        EXPECT_EQ(QString::fromStdString(outcome(fx.date, QStringLiteral("31-9-1445"))), InvalidHijriDateText());
        EXPECT_EQ(QString::fromStdString(outcome(fx.date, QStringLiteral("31-4-2024"))), InvalidDateText());
        EXPECT_TRUE(InvalidDateText().startsWith(QStringLiteral("قيمة التاريخ غير صحيحة.")));
        fx.date->setAsInteger(20240105);
        // Empty typed text clears the field and also shows one message, whereas a bad date is
        // thrown as an exception and adds nothing to the presenter.
        EXPECT_EQ(outcome(fx.date, QString(), true), "null");   // clearing a bound edit
        EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("الرقم غير صحيح.")});
    }
    // The block has ended, so the earlier language is back. Typed text that is no number gets the
    // general date message here, where setAsString would name the part that is not an integer.
    EXPECT_EQ(QString::fromStdString(outcome(fx.date, QStringLiteral("x-1"), true)), InvalidDateText());
    EXPECT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(fx.date->isValidChar(u'\\'));
    EXPECT_TRUE(fx.date->isValidChar(u'7'));
    EXPECT_TRUE(fx.date->isValidChar(u'٧'));
    EXPECT_FALSE(fx.date->isValidChar(u'a'));
    // A blank is not accepted as a typed character, although blanks around a whole text are
    // tolerated when it is read.
    EXPECT_FALSE(fx.date->isValidChar(u' '));
}

// A date typed in a form no date box takes (the year first) is refused with the form the box wants and an
// example of each calendar it takes, in the language of the interface.
TEST(Tx11DateField, ARefusedDateSaysTheFormItWants)
{
    Fixture fx;
    const struct {
        TBiDiMode mode;
        const char* starts;
        const char16_t* gregorian;
        const char16_t* hijri;
    } cases[] = {
        {bdLeftToRight, "Invalid date value. Type the date as day-month-year", u"14-3-1985", u"22-6-1405"},
        {bdRightToLeft, "قيمة التاريخ غير صحيحة. اكتب التاريخ بالشكل يوم-شهر-سنة", u"14-3-1985", u"22-6-1405"},
    };
    for (const auto& c : cases) {
        Language language(c.mode);
        // Both generations of the date field must give the same guidance for typed text, with an
        // example from each calendar.
        for (Field* f : {static_cast<Field*>(fx.date), static_cast<Field*>(fx.oldDate)}) {
            const QString got = QString::fromStdString(outcome(f, QStringLiteral("1985-03-14"), true));
            EXPECT_TRUE(got.startsWith(QString::fromUtf8(c.starts))) << got.toStdString();
            EXPECT_TRUE(got.contains(QString::fromUtf16(c.gregorian))) << got.toStdString();
            EXPECT_TRUE(got.contains(QString::fromUtf16(c.hijri))) << got.toStdString();
        }
        // A Hijri day that no Hijri month has.
        EXPECT_TRUE(QString::fromStdString(outcome(fx.date, QStringLiteral("31-9-1445"))).contains(u"22-6-1405"));
        // A box that shows "/" and takes Gregorian dates only says so.
        const QString slashes = InvalidDateText(u'/', false);
        EXPECT_TRUE(slashes.contains(u"14/03/1985")) << slashes.toStdString();
        EXPECT_FALSE(slashes.contains(u"1405")) << slashes.toStdString();
    }
}

TEST(Tx11TimeField, ReadsAndShowsTimes)
{
    Fixture fx;
    // 7:5 is stored as 7 * 100 + 5 = 705. In the 12-hour form 1:05 pm becomes 1305 and 12:00 am
    // becomes 0, while 13:05 is taken as it stands but refused together with pm. A lone 7 leaves
    // an empty minutes part, which is what the message about '' refers to.
    const struct { bool format24; const char* text; const char* result; } reads[] = {
        {true, "7:5", "705"},
        {true, "07.05", "705"},
        {true, "23:59:30", "2359"},   // text after the minutes is ignored
        {true, "24:00", "Invalid Time value."},
        {true, "7:60", "Invalid Time value."},
        {true, "7", "'' is not a valid integer value"},
        {true, "", "null"},
        {false, "1:05 pm", "1305"},
        {false, "1:05pm", "1305"},
        {false, "12:00 am", "0"},
        {false, "12:30 PM", "1230"},
        {false, "01.05 م", "1305"},
        {false, "9:15 ص", "915"},
        {false, "13:05", "1305"},
        {false, "13:05 pm", "'13:05 pm' is not a valid time"},
    };
    for (const auto& c : reads) {
        fx.time->setFormat24(c.format24);
        EXPECT_EQ(outcome(fx.time, QString::fromUtf8(c.text)), c.result) << c.text;
    }
    // The shown hour has two digits. The letters after a 12-hour time follow the language, and
    // midnight is shown as 12, not 00.
    const struct { int value; bool format24; TBiDiMode mode; const char* shown; } texts[] = {
        {805, true, bdLeftToRight, "08:05"},   {0, true, bdLeftToRight, "00:00"},
        {0, false, bdLeftToRight, "12:00 am"}, {1230, false, bdLeftToRight, "12:30 pm"},
        {1305, false, bdLeftToRight, "01:05 pm"}, {1305, false, bdRightToLeft, "01:05 م"},
        {930, false, bdRightToLeft, "09:30 ص"},
    };
    for (const auto& c : texts) {
        Language language(c.mode);
        fx.time->setFormat24(c.format24);
        fx.time->setAsInteger(c.value);
        EXPECT_EQ(fx.time->displayText(), QString::fromUtf8(c.shown)) << c.value;
    }
    fx.time->setAsInteger(1305);
    // The index counts minutes from midnight: 13 * 60 + 5 = 785, and back again 785 is 13 hours
    // and 5 minutes, stored as 1305.
    EXPECT_EQ(fx.time->asMinIndex(), 785);
    fx.time->setAsMinIndex(785);
    EXPECT_EQ(fx.time->asInteger(), 1305);
    EXPECT_EQ(fx.time->asTime(), QTime(13, 5));
}

TEST(Tx11TimeField, ATypedTimeThatIsNoTimeKeepsTheValue)
{
    Fixture fx;
    RecordingPresenter presenter;
    ScopedMessagePresenter scope(&presenter);
    fx.time->setAsInteger(930);
    // Refused with the time's own message; the field keeps what it held.
    EXPECT_EQ(outcome(fx.time, QStringLiteral("25:00"), true), "Invalid Time value.");
    // As typed text this gets the time message instead of the complaint about an integer that
    // setAsString gives for a part that is no number.
    EXPECT_EQ(outcome(fx.time, QStringLiteral("ab"), true), "Invalid Time value.");
    EXPECT_EQ(fx.time->asInteger(), 930);
    EXPECT_TRUE(presenter.shown.isEmpty());
    // A text of blanks counts as empty: it clears the field and shows one message, unlike the two
    // refusals above, which leave the presenter untouched.
    EXPECT_EQ(outcome(fx.time, QStringLiteral(" "), true), "null");
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("Incorrect number.")});

    // The letters allowed depend on both settings: none in the 24-hour form, p and M in the
    // 12-hour form from left to right, and the Arabic letter in place of the Latin ones from right
    // to left.
    const struct { bool format24; TBiDiMode mode; QChar c; bool accepted; } chars[] = {
        {true, bdLeftToRight, u'5', true},  {true, bdLeftToRight, u'.', true},  {true, bdLeftToRight, u'p', false},
        {false, bdLeftToRight, u'p', true}, {false, bdLeftToRight, u'M', true}, {false, bdLeftToRight, u'x', false},
        {false, bdRightToLeft, QChar(0x0645), true}, {false, bdRightToLeft, u'p', false},
    };
    for (const auto& c : chars) {
        Language language(c.mode);
        fx.time->setFormat24(c.format24);
        EXPECT_EQ(fx.time->isValidChar(c.c), c.accepted) << int(c.c.unicode());
    }
}

TEST(Tx60Fields, OlderRules)
{
    Fixture fx;
    // The older time field is more lenient than the newer one: a lone 9 is read as 9:00 and stored
    // as 900, and an hour that is no number counts as 0, so x:30 is stored as 30. The older date
    // field still refuses a 31st day in a Hijri month.
    const struct { bool date; const char* text; const char* result; const char* shown; } cases[] = {
        {true, "5-3-2024", "20240305", "5-3-2024"},
        {true, "05/03/2024", "20240305", "5-3-2024"},
        {true, "31-4-2024", "Invalid date value.", nullptr},
        {true, "30-2-1445", "14450230", "30-2-1445"},
        {true, "31-1-1445", "Invalid Hijri date", nullptr},
        {true, "1-1-2100", "21000101", "1-1-2100"},
        {false, "9:5", "905", "09:05"},
        {false, "24:00", "Invalid Time value.", nullptr},
        {false, "9", "900", "09:00"},
        {false, "x:30", "30", "00:30"},
    };
    for (const auto& c : cases) {
        Field* f = c.date ? static_cast<Field*>(fx.oldDate) : static_cast<Field*>(fx.oldTime);
        const std::string got = outcome(f, QString::fromLatin1(c.text), true);
        EXPECT_EQ(got.substr(0, std::strlen(c.result)), c.result) << c.text << ": " << got;
        if (c.shown) {
            EXPECT_EQ(f->displayText(), QString::fromLatin1(c.shown)) << c.text;
        }
    }
    fx.oldDate->clear();
    EXPECT_EQ(fx.oldDate->displayText(), QString());
    // A cleared field reads as 0 through asInteger, so a caller that must tell no date from a
    // number has to ask isNull.
    EXPECT_EQ(fx.oldDate->asInteger(), 0);
    EXPECT_FALSE(fx.oldDate->asDate().isValid());
}

TEST(DateFields, BindToIntegerColumnsOfAPacket)
{
    ClientDataSet ds;
    // The fields are declared before the packet is loaded and are matched to its integer columns
    // by name, which is how a plain 20240105 comes to show as a date.
    auto* date = ds.addField(std::make_unique<Tx11DateField>(QStringLiteral("Voucher_date")));
    auto* time = ds.addField(std::make_unique<Tx11TimeField>(QStringLiteral("Voucher_time")));
    DataPacket p(QStringLiteral("Vouchers"), {def("Voucher_date", DataType::Integer, 0, "Vouchers"),
                                              def("Voucher_time", DataType::Integer, 0, "Vouchers")});
    p.appendRow({20240105, 905});
    ds.loadPacket(std::move(p));
    EXPECT_EQ(date->displayText(), QStringLiteral("5-1-2024"));
    EXPECT_EQ(time->displayText(), QStringLiteral("09:05"));
    ds.edit();
    date->setText(QStringLiteral("6/1/2024"));
    ds.post();
    // The change record carries the integer of the column, 20240106, and not the typed text.
    EXPECT_EQ(ds.delta().changes.first().newValues.value(QStringLiteral("Voucher_date")).toInt(), 20240106);

    // A refused post can hand the field to ShowError, which focuses its control.
    RecordingPresenter presenter;
    ScopedMessagePresenter scope(&presenter);
    ShowError(QStringLiteral("x"), date);
    // value(0) gives a null pointer if nothing was recorded, so a missing message fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(presenter.focus.value(0), date);
}

} // namespace datefields_test
