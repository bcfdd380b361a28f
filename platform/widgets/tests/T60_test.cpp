// The older routine unit and the older message table, as far as their callers rely on them.
#include "T60.h"
#include "T60_Classes.h"
#include "T60_Ctrls.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace T60_test {

TEST(T60, ArabicTestBase64TokensAndTimes)
{
    struct Case {
        QString text;
        bool arabic;
    };
    // Digits alone do not count as Arabic, not even Arabic-Indic ones, while the multiplication
    // sign and the lengthening stroke do; an empty text gives false.
    const Case cases[] = {
        {QStringLiteral("خطأ"), true},   {QStringLiteral("Error 12"), false}, {QStringLiteral("١٢٣"), false},
        {QStringLiteral("3×4"), true},   {QStringLiteral("ـ"), true},        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(T60::HasArabic(c.text), c.arabic) << c.text.toStdString();

    // Three bytes fill four characters exactly, so there is no padding; the single byte of "M"
    // gives two characters of data and needs two "=" signs.
    EXPECT_EQ(T60::EncodeBase64(QStringLiteral("Man")), QStringLiteral("TWFu"));
    EXPECT_EQ(T60::EncodeBase64(QStringLiteral("M")), QStringLiteral("TQ=="));
    EXPECT_EQ(T60::DecodeBase64(QStringLiteral("TWFu")), QStringLiteral("Man"));
    EXPECT_EQ(T60::DecodeBase64(T60::EncodeBase64(QStringLiteral("عقد 5"))), QStringLiteral("عقد 5"));
    try {
        T60::DecodeBase64(QStringLiteral("TWFuT"));
        ADD_FAILURE() << "a length not a multiple of 4 is refused";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Base64: Incorrect string format"));
    }

    // NextToken consumes its argument. Leading delimiters are skipped, so "--a-b" gives "a" and
    // not an empty token; the second call gives "b" and leaves s empty, which lets a caller loop
    // until the text is used up.
    QString s = QStringLiteral("--a-b");
    EXPECT_EQ(T60::NextToken(s, u"-"), QStringLiteral("a"));
    EXPECT_EQ(T60::NextToken(s, u"-"), QStringLiteral("b"));
    EXPECT_TRUE(s.isEmpty());

    // Times are packed as hours * 100 + minutes: 1359 is 13:59 and 905 is 9:05. 1360 would need
    // minute 60, so it gives an invalid QTime and is not carried over to 14:00.
    EXPECT_FALSE(T60::IntToTime(1360).isValid());
    EXPECT_FALSE(T60::IntToTime(-5).isValid());
    EXPECT_EQ(T60::IntToTime(1359), QTime(13, 59));
    EXPECT_EQ(T60::TimeToInt(QTime(9, 5)), 905);
    // Dates are packed as year * 10000 + month * 100 + day: 18990000 + 1200 + 30 = 18991230. 2023
    // is no leap year, so its 29 February comes back as an invalid QDate.
    EXPECT_EQ(T60::DateToInt(QDate(1899, 12, 30)), 18991230);
    EXPECT_FALSE(T60::IntToDate(20230229).isValid());
    EXPECT_TRUE(T60::SendKeys(QStringLiteral("%{Down}"), true));
}

TEST(T60, MessagesTakeTheLanguageOfTheirText)
{
    // The recorder answers in place of a dialog and keeps the requests in call order: index 0 is
    // ShowError, 1 the question and 2 the message before the abort.
    ScopedRecorder rec;
    rec.presenter.answer = true;
    T60::ShowError(QStringLiteral("خطأ في البيانات"));
    // The false sets the default choice, not the result: the presenter answers yes, so Confirm
    // returns true while defaultYes in the request stays false.
    EXPECT_TRUE(T60::Confirm(QStringLiteral("Replace?"), false));
    // The message is presented as well as EAbort raised, which is why the count below is 3 and not
    // 2.
    EXPECT_THROW(T60::ShowErrorAndAbort(QStringLiteral("Stop")), EAbort);
    ASSERT_EQ(rec.presenter.count(), 3);
    EXPECT_TRUE(rec.presenter.requests[0].rightToLeft);
    EXPECT_EQ(rec.presenter.requests[0].caption, QStringLiteral(" خطأ "));
    EXPECT_FALSE(rec.presenter.requests[1].rightToLeft);
    EXPECT_EQ(rec.presenter.requests[1].caption, QStringLiteral(" Alert "));
    EXPECT_FALSE(rec.presenter.requests[1].defaultYes);
}

TEST(Tx60MsgHolder, OrderLookupAndErrors)
{
    ScopedRecorder rec;
    QObject rep;
    rep.setObjectName(QStringLiteral("Rep403"));
    Tx60MsgHolder msg(&rep, QStringLiteral("Msg1"));
    msg.Add(5, QStringLiteral("db5"), QStringLiteral("select 5"));
    msg.Add(1, QStringLiteral("db1"), QStringLiteral("select @1"));
    msg.Add(3, QStringLiteral("db3"), QStringLiteral("select 3"));
    // Add keeps the order of the calls and does not sort: ids 5, 1, 3 sit at positions 0, 1, 2.
    // GetIndex takes an id and returns its position.
    EXPECT_EQ(msg.GetIndex(5), 0);
    EXPECT_EQ(msg.GetIndex(3), 2);
    EXPECT_EQ(msg.GetStrE(1), QStringLiteral("select @1"));

    try {
        msg.GetStrE(7);
        ADD_FAILURE() << "a missing id is raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Rep403.Msg1.GetStrE\r\nItem ID (7) not found."));
    }
    EXPECT_EQ(rec.presenter.count(), 0) << "raised, not shown";

    // A duplicate asks whether to replace; No keeps the table.
    rec.presenter.answer = false;
    msg.Add(3, QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_EQ(msg.GetStrE(3), QStringLiteral("select 3"));
    ASSERT_EQ(rec.presenter.count(), 1);
    EXPECT_EQ(rec.presenter.requests[0].text, QStringLiteral("Item number 3 already exists. Do you want to replace ?"));

    // A table as a window stores it is sorted by id.
    Tx60MsgHolder stored(&rep, QStringLiteral("SQLStr"));
    // Given as 5, 1, 3 and held as 1, 3, 5, unlike the items entered with Add above. The valid
    // positions are 0 to 2, so asking for 3 raises EAbort.
    stored.SetItems({{5, QStringLiteral("a5"), QStringLiteral("e5")}, {1, QStringLiteral("a1"), QStringLiteral("e1")},
                     {3, QStringLiteral("a3"), QStringLiteral("e3")}});
    EXPECT_EQ(stored.GetItemRec(0).Item_id, 1);
    EXPECT_EQ(stored.GetItemRec(2).Item_id, 5);
    EXPECT_THROW(stored.GetItemRec(3), EAbort);

    // GetItem answers in the language of its owner; a holder without a window in the application's.
    EXPECT_EQ(stored.GetItem(3), QStringLiteral("e3"));
    QWidget arabicWindow;
    arabicWindow.setLayoutDirection(Qt::RightToLeft);
    Tx60MsgHolder onWindow(&arabicWindow, QStringLiteral("MSG1"));
    // Assign takes over the items but not the owner, so the same id 3 now answers in Arabic,
    // because the new owner's layout runs right to left.
    onWindow.Assign(&stored);
    EXPECT_EQ(onWindow.GetItem(3), QStringLiteral("a3"));
    onWindow.Delete(3);
    onWindow.Delete(99);
    EXPECT_EQ(onWindow.Count(), 2);
}

// The stored form and the text file keep every item whichever storage is chosen; Encrypt stores the
// texts Base64-encoded.
TEST(Tx60MsgHolder, StoredFormAndTextFileRoundTripPlainAndEncrypted)
{
    ScopedRecorder rec;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // These texts strain both parsers: quotes inside quoted text, parentheses, an empty text, and
    // "{$END}", which is close to the file's end mark "{$END$}" but has to come back as content.
    const QList<MsgHolderItemRec> items = {{5, QStringLiteral("العميل 'أ'"), QStringLiteral("select 5")},
                                           {1, QStringLiteral("db1"), QStringLiteral("it's (1)")},
                                           {3, QString(), QStringLiteral("{$END")}};
    for (const bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt ? "encrypted" : "plain");
        Tx60MsgHolder msg(nullptr, QStringLiteral("Msg1"));
        msg.Encrypt = encrypt;
        for (const MsgHolderItemRec& r : items)
            msg.Add(r.Item_id, r.Name_a, r.Name_e);

        const QString form = msg.StoredItems();
        EXPECT_EQ(form.contains(QStringLiteral("select 5")), !encrypt) << form.toStdString();
        Tx60MsgHolder fromForm(nullptr, QStringLiteral("Msg2"));
        fromForm.Encrypt = encrypt;
        fromForm.ReadStoredItems(form);
        ASSERT_EQ(fromForm.Count(), 3);
        EXPECT_EQ(fromForm.GetItemRec(0).Item_id, 1);  // sorted by id once read
        EXPECT_EQ(fromForm.GetItemRec(2).Name_a, items[0].Name_a);
        EXPECT_EQ(fromForm.GetStrE(1), items[1].Name_e);

        const QString file = dir.filePath(encrypt ? QStringLiteral("e.txt") : QStringLiteral("p.txt"));
        msg.SaveToFile(file);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        f.close();
        EXPECT_EQ(lines.first(), QStringLiteral("3"));
        EXPECT_EQ(lines.size(), 1 + 3 * 5 + 1);  // count, 5 lines an item, the last line's end
        EXPECT_EQ(lines.at(2) == QStringLiteral("العميل 'أ'"), !encrypt);
        Tx60MsgHolder fromFile(nullptr, QStringLiteral("Msg3"));
        fromFile.Encrypt = encrypt;
        fromFile.LoadFromFile(file);
        ASSERT_EQ(fromFile.Count(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(fromFile.GetItemRec(i).Item_id, items[i].Item_id);  // in the file's order
            EXPECT_EQ(fromFile.GetItemRec(i).Name_a, items[i].Name_a);
            EXPECT_EQ(fromFile.GetItemRec(i).Name_e, items[i].Name_e);
        }
    }
    EXPECT_EQ(rec.presenter.count(), 0);
}

TEST(Tx60MsgHolder, TextFileEdgesAndFailures)
{
    ScopedRecorder rec;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Tx60MsgHolder msg(nullptr, QStringLiteral("Msg1"));
    // A text of two lines comes back as one line, its parts joined.
    msg.Add(1, QStringLiteral("first\r\nsecond"), QStringLiteral("e"));
    msg.SaveToFile(dir.filePath(QStringLiteral("two.txt")));
    // Loading replaces the contents: id 1 is already in this holder, yet no question about a
    // duplicate is asked, as the message count further down confirms.
    msg.LoadFromFile(dir.filePath(QStringLiteral("two.txt")));
    EXPECT_EQ(msg.GetStrA(1), QStringLiteral("firstsecond"));

    // An empty table gives an empty file, which reads as an empty table.
    msg.Clear();
    msg.SaveToFile(dir.filePath(QStringLiteral("empty.txt")));
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("empty.txt"))).size(), 0);
    msg.Add(9, QStringLiteral("a"), QStringLiteral("e"));
    msg.LoadFromFile(dir.filePath(QStringLiteral("empty.txt")));
    EXPECT_EQ(msg.Count(), 0);
    EXPECT_EQ(rec.presenter.count(), 0);

    // A missing file aborts; a broken one is shown and keeps the items read before the fault.
    EXPECT_THROW(msg.LoadFromFile(dir.filePath(QStringLiteral("none.txt"))), EAbort);
    ASSERT_EQ(rec.presenter.count(), 1);
    EXPECT_EQ(rec.presenter.requests[0].text, QStringLiteral("Msg1.LoadFromFile\r\nFile not found."));
    const struct {
        const char* content;
        int itemsKept;
        const char* message;
    } broken[] = {
        {"2\r\n7\r\na\r\n{$END$}\r\ne\r\n{$END$}\r\nx\r\n", 1, "Line 7: an item number expected"},
        {"1\r\n7\r\na\r\n{$END$}\r\ne\r\n", 0, "Line 6: {$END$} expected"},
        {"three\r\n", 0, "Line 1: the number of items expected"},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.content);
        QFile f(dir.filePath(QStringLiteral("broken.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b.content);
        f.close();
        rec.presenter.requests.clear();
        EXPECT_NO_THROW(msg.LoadFromFile(f.fileName()));
        EXPECT_EQ(msg.Count(), b.itemsKept);
        ASSERT_EQ(rec.presenter.count(), 1);
        EXPECT_EQ(rec.presenter.requests[0].text, QStringLiteral("Msg1.LoadFromFile\r\n") + QLatin1String(b.message));
    }
    // A folder cannot be written as a file: shown, nothing raised.
    rec.presenter.requests.clear();
    EXPECT_NO_THROW(msg.SaveToFile(dir.path()));
    ASSERT_EQ(rec.presenter.count(), 1);
    EXPECT_TRUE(rec.presenter.requests[0].text.startsWith(QStringLiteral("Msg1.SaveToFile\r\n")));
    // Unlike a broken text file, a malformed stored form is raised to the caller. Here the item
    // has an id and one text where two are due.
    EXPECT_THROW(msg.ReadStoredItems(QStringLiteral("Items = (\n  1\n  'a')")), EConvertError);
}

TEST(Tx60DataStore, AcceptsValuePropertiesOnly)
{
    ScopedRecorder rec;
    QWidget owner;
    owner.setObjectName(QStringLiteral("Options"));
    Tx60DataStore store(&owner, QStringLiteral("Store"));
    EXPECT_EQ(store.SectionName(), QStringLiteral("Options"));
    // A blank section name counts as none, so the store goes on answering with its owner's object
    // name.
    store.set_SectionName(QStringLiteral("  "));
    EXPECT_EQ(store.SectionName(), QStringLiteral("Options"));
    auto* box = new Tx60CheckBox(QStringLiteral("أ"), QStringLiteral("A"), &owner);
    box->setObjectName(QStringLiteral("cbBlink"));
    box->set_DataStore(&store);
    ASSERT_EQ(store.Entries().size(), 1);
    // A font is not a value the store accepts; the refusal is both shown and raised as EAbort.
    EXPECT_THROW(store.AddControl(box, QStringLiteral("font")), EAbort);
    ASSERT_EQ(rec.presenter.count(), 1);
    EXPECT_EQ(rec.presenter.requests[0].text, QStringLiteral("Store.AddControl ()\r\ncbBlink.font: not of accepted data type."));
    delete box;
    EXPECT_TRUE(store.Entries().isEmpty());
}

}  // namespace T60_test
