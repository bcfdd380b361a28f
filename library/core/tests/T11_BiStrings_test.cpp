/*
 * Checks the bilingual string list, the plain string list and the bilingual menu captions, in
 * memory and in the text form they are stored in. Failed lookups and refused additions show a
 * message and throw EAbort, while stored text that cannot be read throws EConvertError. The
 * message presenter and the application language are global, so the tests change them through
 * scope objects that put the old one back. Menu captions do not use that global language: they ask
 * their owner, played here by FakeForm, for its own.
 */
#include "Errors.h"
#include "FormText.h"
#include "T11.h"
#include "T11_Controls_Strings.h"

#include <gtest/gtest.h>

namespace T11_BiStrings_test {

// Takes the place of the user: keeps the message texts in order and answers questions with answer,
// which is "no" until a test changes it. Declare it before the ScopedMessagePresenter that
// installs it, so that it outlives the installation.
class Recorder : public MessagePresenter {
public:
    bool answer = false;
    QStringList texts;
    bool present(const MessageRequest& r) override
    {
        texts << r.text;
        return answer;
    }
};

// Switches the application language for one scope. The initialiser of saved runs before the
// constructor body, so it still sees the previous mode; the destructor restores it even when a
// failed assertion leaves the test early.
struct Language {
    TBiDiMode saved = ApplicationBiDiMode();
    explicit Language(TBiDiMode mode) { SetApplicationBiDiMode(mode); }
    ~Language() { SetApplicationBiDiMode(saved); }
};

// Lists the IDs by position, so that one comparison checks the order as well as the content.
QList<qint32> ids(const TxBiStrings& t)
{
    QList<qint32> out;
    for (int i = 0; i < t.Count(); ++i)
        out << t.GetBilingualItem(i).ID;
    return out;
}

TEST(TxBiStrings, ItemsStayInIdOrder)
{
    // Added as 5, 1, 3, so keeping the order of insertion would not pass.
    TxBiStrings t;
    t.Add(5, QStringLiteral("خ"), QStringLiteral("five"), RaError);
    t.Add(1, QStringLiteral("ا"), QStringLiteral("one"), RaError);
    t.Add(3, QStringLiteral("ث"), QStringLiteral("three"), RaError);
    EXPECT_EQ(ids(t), (QList<qint32>{1, 3, 5}));
    // GetIndex turns an ID into a position in the sorted list, or -1 when the ID is absent.
    EXPECT_EQ(t.GetIndex(3), 1);
    EXPECT_EQ(t.GetIndex(4), -1);
    // The next ID is one past the largest, 5 + 1 = 6; the free 2 and 4 are not filled. An empty
    // list starts at 1.
    EXPECT_EQ(t.NextID(), 6);
    EXPECT_EQ(TxBiStrings().NextID(), 1);
    t.Delete(3);
    EXPECT_EQ(ids(t), (QList<qint32>{1, 5}));
}

TEST(TxBiStrings, AddOfAnExistingIdFollowsTheAction)
{
    Recorder p;
    ScopedMessagePresenter scope(&p);
    auto fresh = [] { return TxBiStrings{{1, QStringLiteral("أ"), QStringLiteral("old")}, {2, QStringLiteral("ب"), QStringLiteral("two")}}; };

    TxBiStrings t = fresh();
    // With RaNothing the new texts replace the existing ones without a question; the count stays
    // at 2.
    t.Add(1, QStringLiteral("ج"), QStringLiteral("new"), RaNothing);
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.GetBilingualItem(0).StrEnglish, QStringLiteral("new"));
    EXPECT_EQ(t.GetBilingualItem(0).StrArabic, QStringLiteral("ج"));

    t = fresh();
    // RaAbort keeps the old item and returns without an exception, unlike RaError below, which
    // shows a message and throws EAbort.
    t.Add(1, QStringLiteral("ج"), QStringLiteral("new"), RaAbort);
    EXPECT_EQ(t, fresh());

    EXPECT_THROW(t.Add(1, QStringLiteral("ج"), QStringLiteral("new"), RaError), EAbort);
    EXPECT_EQ(t, fresh());
    EXPECT_EQ(p.texts.last(), QStringLiteral("TxBiStrings.Add\r\nItem ID already exists."));

    // RaConfirm leaves the choice to the presenter's answer. A "no" keeps the old item and is no
    // error, so nothing is thrown.
    p.answer = false;
    t.Add(1, QStringLiteral("ج"), QStringLiteral("new"), RaConfirm);
    EXPECT_EQ(t, fresh());
    EXPECT_EQ(p.texts.last(), QStringLiteral("TxBiStrings.Add\r\nItem ID already exists. Do you want to replace existing item?"));
    p.answer = true;
    t.Add(1, QStringLiteral("ج"), QStringLiteral("new"), RaConfirm);
    EXPECT_EQ(t.GetBilingualItem(0).StrEnglish, QStringLiteral("new"));

    // The existing item is kept and the new texts get the next free ID.
    t = fresh();
    t.Add(1, QStringLiteral("ج"), QStringLiteral("new"), RaNewID);
    EXPECT_EQ(ids(t), (QList<qint32>{1, 2, 3}));
    EXPECT_EQ(t.GetBilingualItem(0).StrEnglish, QStringLiteral("old"));
    EXPECT_EQ(t.GetBilingualItem(2).StrEnglish, QStringLiteral("new"));
}

TEST(TxBiStrings, GetStrFollowsTheApplicationLanguage)
{
    // The English text ends in a blank, which the lookup must hand back untrimmed.
    const TxBiStrings t{{1, QStringLiteral("العميل"), QStringLiteral("Customer ")}};
    {
        Language english(bdLeftToRight);
        EXPECT_EQ(t.GetStr(1), QStringLiteral("Customer "));
    }
    Language arabic(bdRightToLeft);
    EXPECT_EQ(t.GetStr(1), QStringLiteral("العميل"));
    Tx11BiDiStrings holder;
    holder.SetBiStrings(t);
    EXPECT_EQ(holder.GetStr(1), QStringLiteral("العميل"));
}

TEST(TxBiStrings, FailuresShowTheirMessageAndAbort)
{
    Recorder p;
    ScopedMessagePresenter scope(&p);
    TxBiStrings t{{1, QStringLiteral("a"), QStringLiteral("b")}};
    // GetStr and Delete take an ID, GetBilingualItem a position. With a single item, position 1 is
    // already past the end although ID 1 exists.
    EXPECT_THROW(t.GetStr(7), EAbort);
    EXPECT_THROW(t.GetBilingualItem(1), EAbort);
    EXPECT_THROW(t.GetBilingualItem(-1), EAbort);
    EXPECT_THROW(t.Delete(9), EAbort);
    EXPECT_EQ(p.texts, (QStringList{QStringLiteral("The item (7) does not exist."),
                                    QStringLiteral("TxBiStrings.GetBilingualItem: item index out of range."),
                                    QStringLiteral("TxBiStrings.GetBilingualItem: item index out of range."),
                                    QStringLiteral("Item (9) does not exist.")}));
    EXPECT_EQ(t.Count(), 1);
}

TEST(TxBiStrings, StoredTextForm)
{
    // Given out of order, but written by ID. The form is the count, then ID, Arabic and English
    // text of an item; a quote is doubled, CR LF stands outside the quotes as #13#10, and an empty
    // text is still written as ''.
    const TxBiStrings t{{2, QStringLiteral("رقم"), QStringLiteral("It's #2")},
                        {1, QStringLiteral("العميل"), QStringLiteral("Customer ")},
                        {3, QStringLiteral("سطر\r\nثان"), QString()}};
    const QString text = t.ItemsText();
    EXPECT_EQ(text, QStringLiteral("BiStrings.Items = (\n  3\n  1\n  'العميل'\n  'Customer '\n  2\n  'رقم'\n"
                                   "  'It''s #2'\n  3\n  'سطر'#13#10'ثان'\n  '')"));
    TxBiStrings back;
    back.SetItemsText(text);
    EXPECT_EQ(back, t);
    EXPECT_EQ(TxBiStrings().ItemsText(), QStringLiteral("BiStrings.Items = (\n  0)"));
}

TEST(TxBiStrings, ReadingKeepsTheFirstOfADuplicatedIdAndSorts)
{
    // Item 9 is there to show that reading replaces the whole list and does not add to it.
    TxBiStrings t{{9, QStringLiteral("x"), QStringLiteral("x")}};
    // The heading before the bracket may be missing. ID 2 comes twice: its second pair is dropped
    // without an error, and after sorting the first pair stands at position 1.
    t.SetItemsText(QStringLiteral("( 3 2 'ب' 'first two' 1 'أ' 'one' 2 'ج' 'second two' )"));
    EXPECT_EQ(ids(t), (QList<qint32>{1, 2}));
    EXPECT_EQ(t.GetBilingualItem(1).StrEnglish, QStringLiteral("first two"));
    // A string continued with "+" and character codes read like the platform's form text.
    t.SetItemsText(QStringLiteral("Items = (\n 1\n 4\n 'ab' +\n 'cd'\n #1575#1604'x')"));
    EXPECT_EQ(t.GetBilingualItem(0).StrArabic, QStringLiteral("abcd"));
    // Codes and quoted pieces that touch form one string: #1575 and #1604 are the decimal codes of
    // the two Arabic letters, followed by x.
    EXPECT_EQ(t.GetBilingualItem(0).StrEnglish, QStringLiteral("الx"));
}

TEST(TxBiStrings, MalformedStoredTextIsRefusedAndChangesNothing)
{
    const TxBiStrings original{{1, QStringLiteral("a"), QStringLiteral("b")}};
    // Some rows break a limit and not the syntax: 99999999999 does not fit a 32-bit ID, and
    // 99999999 lies beyond the last Unicode character, 1114111. The fragments leave the rest of
    // the message wording free.
    const struct { const char* text; const char* fragment; } bad[] = {
        {"( 2 1 'a' 'b' )", "line 1: an integer expected"},
        {"( 1 1 'a' )", "a string expected"},
        {"( 1 1 'a' 'b' ", "\")\" expected"},
        {"( 1 x 'a' 'b' )", "an integer expected"},
        {"( 1 1 'a\n' 'b' )", "line 1: a string is not closed"},
        {"( -1 )", "negative"},
        {"( 0 ) trailing", "text after"},
        {"( 1 99999999999 'a' 'b' )", "an integer expected"},
        {"( 1 1 #99999999 'b' )", "character code"},
    };
    for (const auto& b : bad) {
        TxBiStrings t = original;
        try {
            t.SetItemsText(QString::fromUtf8(b.text));
            ADD_FAILURE() << "accepted " << b.text;
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(b.fragment))) << e.message().toStdString();
        }
        // The old items must survive the exception. For "( 0 ) trailing" the error comes only
        // after the closing bracket, so nothing may be replaced before the text has been read to
        // its end.
        EXPECT_EQ(t, original);
    }
}

TEST(Tx11Strings, StoredTextForm)
{
    Tx11Strings sql;
    sql.SetStrings({QStringLiteral("Select *"), QStringLiteral("From [secLog] where x = 'a'"), QString()});
    EXPECT_EQ(sql.FormText(),
              QStringLiteral("Strings.Strings = (\n  'Select *'\n  'From [secLog] where x = ''a'''\n  '')"));
    Tx11Strings back;
    back.LoadFormText(sql.FormText());
    EXPECT_EQ(back.Strings(), sql.Strings());
    // The first string is well formed and the 5 is not a string, so this would show a load that
    // keeps what it read before the error.
    EXPECT_THROW(back.LoadFormText(QStringLiteral("Strings.Strings = ( 'a' 5 )")), EConvertError);
    EXPECT_EQ(back.Strings(), sql.Strings());
}

// --- menu captions ------------------------------------------------------------

class FakeForm : public TxBiMenuOwner {
public:
    QObject window;
    TBiDiMode mode = bdLeftToRight;
    // The interface asks for a changeable object from a const method, hence the cast.
    QObject* OwnerForm() const override { return const_cast<QObject*>(&window); }
    TBiDiMode FormBiDiMode() const override { return mode; }
    // Makes a child of the window, or of parent, which then deletes it; callers only borrow the
    // pointer. The object name is what stored captions are matched by.
    QObject* item(const char* name, const char* text, QObject* parent = nullptr)
    {
        // Stands in for a QAction: the class name is all the lookup checks.
        auto* o = new FakeAction(parent ? parent : &window);
        o->setObjectName(QLatin1String(name));
        o->setProperty("text", QString::fromUtf8(text));
        return o;
    }
    class FakeAction : public QObject {
    public:
        using QObject::QObject;
    };
};

TEST(TxBiMenuItems, CaptionsFollowTheFormLanguageAndUnboundEntriesAreLeftAlone)
{
    FakeForm form;
    QObject* mID = form.item("mID", "ID");
    QObject* mName = form.item("mName", "Name");
    TxBiMenuItems items(&form);
    items.SetMenuItemsText(QStringLiteral("BiMenuItems.MenuItems = (\n  2\n  'mID'\n  'رقم'\n  'ID'\n"
                                          "  'mGone'\n  'غائب'\n  'Gone')"));
    // Setting the text only stores names and captions; this step looks the names up among the
    // form's objects. An entry without an object, such as mGone, stays in the list with a null
    // MenuItem.
    items.ResolveMenuItems();
    EXPECT_EQ(items.Item(0).MenuItem, mID);
    EXPECT_EQ(items.Item(1).MenuItem, nullptr);
    form.mode = bdRightToLeft;
    items.UpdateAllMenus();
    EXPECT_EQ(mID->property("text").toString(), QStringLiteral("رقم"));
    // mName belongs to the form but has no entry, so its caption is left as it was.
    EXPECT_EQ(mName->property("text").toString(), QStringLiteral("Name"));
    form.mode = bdLeftToRight;
    items.UpdateAllMenus();
    EXPECT_EQ(mID->property("text").toString(), QStringLiteral("ID"));
    // A bound item is written under its current name.
    mID->setObjectName(QStringLiteral("mNumber"));
    // The unbound entry is written back under its stored name, so saving does not lose its
    // captions.
    EXPECT_EQ(items.MenuItemsText(), QStringLiteral("BiMenuItems.MenuItems = (\n  2\n  'mNumber'\n  'رقم'\n  'ID'\n"
                                                    "  'mGone'\n  'غائب'\n  'Gone')"));
}

TEST(TxBiMenuItems, AddMenuItemTakesTheCaptionOfTheCurrentLanguage)
{
    FakeForm form;
    QObject* mSave = form.item("mSave", "Save");
    TxBiMenuItems items(&form);
    items.AddMenuItem(mSave);
    ASSERT_EQ(items.Count(), 1);
    // A new entry takes the present caption for both languages. Adding the same object again makes
    // no second entry and only overwrites the caption of the form's current language, here CapA.
    EXPECT_EQ(items.Item(0).CapA, QStringLiteral("Save"));
    EXPECT_EQ(items.Item(0).CapE, QStringLiteral("Save"));
    form.mode = bdRightToLeft;
    mSave->setProperty("text", QStringLiteral("حفظ"));
    items.AddMenuItem(mSave);
    EXPECT_EQ(items.Count(), 1);
    EXPECT_EQ(items.Item(0).CapA, QStringLiteral("حفظ"));
    EXPECT_EQ(items.Item(0).CapE, QStringLiteral("Save"));
    // An object without a name could not be found again from stored text; it is ignored without an
    // error.
    QObject unnamed;
    items.AddMenuItem(&unnamed);
    EXPECT_EQ(items.Count(), 1);
    EXPECT_EQ(items.IndexOfMenuItem(mSave), 0);
    EXPECT_EQ(items.IndexOfMenuItem(&unnamed), -1);
}

} // namespace T11_BiStrings_test
