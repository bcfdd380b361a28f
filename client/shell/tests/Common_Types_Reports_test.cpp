// The report-template loader: which file it takes for a language and kind,
// its error for a missing or broken template, the printer choice and the
// standard variables, printed through the engine as they stand.

#include "Common_Types_Reports.h"
#include "Common_Types_Settings.h"

#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Common_Types_Reports_test {

// Stands in for the message box: it keeps the text of each request and answers with the request's
// own default, so a loader that reports an error returns at once and the test can count and
// compare the messages.
class RecordingPresenter : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        return request.defaultYes;
    }
    QStringList texts;
};

// A template whose title prints the file's own name and the given lines.
QByteArray templateText(const QString& name, const QString& language, const QStringList& lines = {})
{
    // The title must be tall enough for its texts, so its height grows with the lines: three lines
    // give 8 + 7 * 3 = 29, and the last one, at 7 + 7 * 2 = 21 and 6 high, ends at 27. The printer
    // "Front desk" is what the printer test expects when no system printer is chosen.
    QString text = QStringLiteral("norvanta-report 1\npage A4 portrait printer=\"Front desk\"\nlanguage %1\n"
                                  "title height=%2\n  text 0,0,100,6 \"%3\"\n")
                       .arg(language)
                       .arg(8 + 7 * lines.size())
                       .arg(name);
    // The line is put between quotes as it is, so it must not hold a double quote itself. It is
    // also the last argument filled in, so a percent sign in it is not taken for a place mark.
    for (int i = 0; i < lines.size(); ++i)
        text += QStringLiteral("  text 0,%1,150,6 \"%2\"\n").arg(7 + 7 * i).arg(lines.at(i));
    return text.toUtf8();
}

// The loader reads its folder, firm data, language and application name from globals. The fixture
// saves them, puts known values in their place for the test and sets them back afterwards, so the
// tests don't depend on one another or on the machine they run on.
class ReportLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedReportsPath = ReportsPath;
        savedFirm = SetupData.FirmInfo;
        savedMode = ApplicationBiDiMode();
        savedAppName = AppName;
        AppName = QStringLiteral("NorvantaClient");
        // The slash at the end is needed: file names are appended to this path directly, here and
        // in the expected paths of the tests.
        ReportsPath = home.path() + QStringLiteral("/Reports/");
        SetupData.FirmInfo = TFirmInfo();
        SetApplicationBiDiMode(bdLeftToRight);
        // With an empty list the template keeps its own printer, whatever printers the machine
        // has. A test that needs printers sets its own list.
        SetReportPrinterList([] { return QStringList(); });
        clearTemplates();
    }
    void TearDown() override
    {
        ReportsPath = savedReportsPath;
        SetupData.FirmInfo = savedFirm;
        SetApplicationBiDiMode(savedMode);
        AppName = savedAppName;
        SetReportPrinterList(nullptr);
    }

    // Tests with a table call this before each row. A file left from an earlier row could be
    // picked up by the fallback to another name and hide a failure. The first call comes before
    // the folder exists, and then it just creates it.
    void clearTemplates()
    {
        QDir(ReportsPath).removeRecursively();
        QDir().mkpath(ReportsPath);
    }
    // The file is closed when f goes out of scope, so the bytes are on disk before the loader
    // opens it. A failed open ends this helper but not the test that called it.
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(ReportsPath + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Writes a layout in the shipped folder. "403e.nrt" and "403_e.nrt" both hold "e." and become
    // English; "403.nrt" doesn't and becomes Arabic.
    void writeTemplate(const QString& name, const QStringList& lines = {})
    {
        // The file's language follows its name, as the report writers lay them out.
        const bool english = name.contains(QStringLiteral("e."));
        writeFile(name, templateText(name, english ? QStringLiteral("en") : QStringLiteral("ar"), lines));
    }

    QTemporaryDir home;
    RecordingPresenter messages;
    // Must stay declared after messages: it holds the address of that presenter, and members are
    // destroyed in reverse order, so the scope ends while the presenter still exists.
    ScopedMessagePresenter presenterScope{&messages};
    QString savedReportsPath;
    QString savedAppName;
    TFirmInfo savedFirm;
    TBiDiMode savedMode = bdLeftToRight;
};

} // namespace Common_Types_Reports_test

using Common_Types_Reports_test::ReportLoader;

// Each row fills the folder with some files, loads one key and checks which file was taken,
// whether it counts as the language's own, the print direction and the number of messages.
TEST_F(ReportLoader, TakesTheFileOfTheLanguageWithItsFallbacks)
{
    struct Case {
        bool arabic;  // the interface language
        int kind;
        QStringList files;
        const char* loaded;  // "" when nothing can be loaded
        // False when the file is a fallback from the other language. The older "403e.nrt" still
        // counts as English's own. It is compared only in rows where something loads.
        bool usedOwnFile;
    } const cases[] = {
        // English interface: "_e", then the older "e", then the Arabic file.
        {false, -1, {"403.nrt"}, "403.nrt", false},
        {false, -1, {"403.nrt", "403e.nrt"}, "403e.nrt", true},
        {false, -1, {"403.nrt", "403e.nrt", "403_e.nrt"}, "403_e.nrt", true},
        {false, -1, {}, "", false},
        // Arabic interface: only the Arabic name.
        {true, -1, {"403.nrt", "403_e.nrt"}, "403.nrt", true},
        {true, -1, {"403_e.nrt", "403e.nrt"}, "", false},
        // Kinds 1 and 2 ask for one language whatever the interface's.
        {false, 1, {"403.nrt", "403_e.nrt"}, "403.nrt", true},
        {true, 2, {"403.nrt", "403_e.nrt"}, "403_e.nrt", true},
        {true, 2, {"403.nrt"}, "403.nrt", false},
        {false, 2, {"403.nrt", "403e.nrt"}, "403.nrt", false},
        {false, 1, {"403_e.nrt"}, "", false},
        // Keys with a variant suffix.
        {false, -1, {"441-2.nrt", "441-2_e.nrt"}, "441-2_e.nrt", true},
    };
    for (const Case& c : cases) {
        clearTemplates();
        for (const QString& f : c.files)
            writeTemplate(f);
        // The key comes from the row's first file: "441-2.nrt" gives "441-2", the rest "403". For
        // the row without files value(0) is an empty string, so it asks for "403" too.
        const QString key = c.files.value(0).startsWith(QStringLiteral("441")) ? QStringLiteral("441-2")
                                                                                 : QStringLiteral("403");
        SetApplicationBiDiMode(c.arabic ? bdRightToLeft : bdLeftToRight);
        const QString what = QStringLiteral("%1 kind %2 with %3")
                                 .arg(c.arabic ? QStringLiteral("Arabic") : QStringLiteral("English"))
                                 .arg(c.kind)
                                 .arg(c.files.join(QLatin1Char(',')));
        messages.texts.clear();

        report::Report rep;
        // Starts as true so that the rows expecting false pass only if the loader writes the flag.
        bool usedOwnFile = true;
        const bool loaded = LoadReportTemplateWithVars(rep, key, {}, {}, c.kind, usedOwnFile);
        // An empty expected name has the terminating zero as its first character, which stands for
        // a load that must fail.
        EXPECT_EQ(loaded, *c.loaded != 0) << what.toStdString();
        if (*c.loaded) {
            EXPECT_EQ(rep.reportTemplate().fileName, ReportsPath + QString::fromLatin1(c.loaded)) << what.toStdString();
            EXPECT_EQ(usedOwnFile, c.usedOwnFile) << what.toStdString();
            EXPECT_TRUE(messages.texts.isEmpty()) << what.toStdString();
            // The report prints in the language asked for: an English report from the
            // Arabic file is the Arabic layout mirrored.
            const bool english = c.kind == 2 || (c.kind != 1 && !c.arabic);
            // For example, kind 2 with an Arabic interface and only "403.nrt" loads the Arabic
            // file, yet rightToLeft() must be false, since the document was asked for in English.
            EXPECT_EQ(rep.reportTemplate().rightToLeft(), !english) << what.toStdString();
        } else {
            // Counted before the second load below, which reports the same failure again and would
            // make it two.
            EXPECT_EQ(messages.texts.size(), 1) << what.toStdString();
        }

        // LoadReportTemplate takes the same file.
        report::Report plain;
        // The -1 is the printer index, which leaves the template's printer alone. When nothing
        // loads, both reports are still without a template, so their file names are equal as well.
        EXPECT_EQ(LoadReportTemplate(plain, key, -1, c.kind), loaded) << what.toStdString();
        EXPECT_EQ(plain.reportTemplate().fileName, rep.reportTemplate().fileName) << what.toStdString();
    }
}

// One report object is used throughout, to show that a failed load changes nothing in it: first no
// variables appear, later the template loaded before stays in place.
TEST_F(ReportLoader, AMissingOrBrokenTemplateIsReportedWithItsFolderAndName)
{
    report::Report rep;
    EXPECT_FALSE(LoadReportTemplate(rep, QStringLiteral("403")));
    ASSERT_EQ(messages.texts.size(), 1);
    // A missing one: the folder and the name, without an extension.
    EXPECT_EQ(messages.texts.first(), QStringLiteral("Can't load report file.\r\n") + ReportsPath + "403");
    EXPECT_FALSE(rep.hasVariable(QStringLiteral("FirmName")));  // no variable is set

    // The Arabic interface stays on for the rest of the test, so the messages for the broken
    // templates below are expected in Arabic and "411" finds its plain name.
    SetApplicationBiDiMode(bdRightToLeft);
    EXPECT_FALSE(LoadReportTemplate(rep, QStringLiteral("441-1")));
    ASSERT_EQ(messages.texts.size(), 2);
    EXPECT_EQ(messages.texts.last(), QStringLiteral("لم يمكن تحميل ملف التقرير.\r\n") + ReportsPath + "441-1");

    // A template that loaded stays when the next one is broken.
    writeTemplate(QStringLiteral("411.nrt"));
    ASSERT_TRUE(LoadReportTemplate(rep, QStringLiteral("411")));
    const struct {
        const char* file;
        QByteArray bytes;
        const char* names;  // what the message must hold after the file's path
    } broken[] = {
        {"412.nrt", "norvanta-report 1\nlanguage ar\ntitle height=abc\n", "\r\n412.nrt:3: "},
        {"413.nrt", "", "\r\n413.nrt"},
        {"414.nrt", "\xff\xfe garbage", "\r\n414.nrt:1: "},
    };
    for (const auto& b : broken) {
        messages.texts.clear();
        writeFile(QString::fromLatin1(b.file), b.bytes);
        // The first three characters are the key: "412.nrt" is asked for as "412".
        const QString key = QString::fromLatin1(b.file).left(3);
        EXPECT_FALSE(LoadReportTemplate(rep, key)) << b.file;
        ASSERT_EQ(messages.texts.size(), 1) << b.file;
        // Only the beginning is compared, so the parser's own wording after the line number can
        // change freely. Unlike the message for a missing file, the path here has its extension.
        EXPECT_TRUE(messages.texts.first().startsWith(QStringLiteral("لم يمكن تحميل ملف التقرير.\r\n") + ReportsPath +
                                                      QString::fromLatin1(b.file) + QString::fromLatin1(b.names)))
            << messages.texts.first().toStdString();
        EXPECT_EQ(rep.reportTemplate().fileName, ReportsPath + "411.nrt");
    }

    // A folder in place of the file is no template either.
    messages.texts.clear();
    // A name that exists but can't be read as a file must end in one message, like a missing one.
    QDir().mkpath(ReportsPath + "415.nrt");
    EXPECT_FALSE(LoadReportTemplate(rep, QStringLiteral("415")));
    EXPECT_EQ(messages.texts.size(), 1);
}

TEST_F(ReportLoader, StandardVariablesPrintAsTheyStand)
{
    // The quotes, the apostrophe and above all "[1]" would change if the value were read as
    // template text again after it was filled in. It must come out exactly as typed.
    SetupData.FirmInfo.FirmName = QStringLiteral("Ali's \"Cold\" Trucks [1]");
    SetupData.FirmInfo.Address = QStringLiteral("شارع الملك فهد، الرياض");
    SetupData.FirmInfo.Phone = QStringLiteral("011 555 1234");
    SetupData.FirmInfo.Fax = QStringLiteral("011 555 9876");
    SetupData.FirmInfo.CRFooter.Footer5 = QStringLiteral("never shown by the client");
    // The "_e" name fits the English interface that SetUp chose. The last line sets two unset
    // footer lines between marks, so that empty values can still be seen on the page.
    writeTemplate(QStringLiteral("411_e.nrt"),
                  {QStringLiteral("[FirmName]"), QStringLiteral("[_FirmName]"), QStringLiteral("[FirmName_]"),
                   QStringLiteral("[_Address]"), QStringLiteral("[Phone_]"), QStringLiteral("[AppName]"),
                   QStringLiteral("<[CRFooter1]|[DebFooter5]>")});

    report::Report rep;
    ASSERT_TRUE(LoadReportTemplate(rep, QStringLiteral("411")));
    const report::PreparedReport pages = rep.prepare();
    ASSERT_EQ(pages.pageCount(), 1);
    const QStringList texts = pages.pages.first().texts();
    // Once for each spelling in the template: [FirmName], [_FirmName] and [FirmName_].
    EXPECT_EQ(texts.count(SetupData.FirmInfo.FirmName), 3) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(SetupData.FirmInfo.Address));
    // The phone variable is the whole labelled line with the fax in it, not the bare number.
    EXPECT_TRUE(texts.contains(QStringLiteral("Phone: 011 555 1234  Fax: 011 555 9876")));
    EXPECT_TRUE(texts.contains(QStringLiteral("NorvantaClient")));
    EXPECT_TRUE(texts.contains(QStringLiteral("<|>")));

    // Every standard name is a text value, footer lines included.
    for (const char* name : {"FirmName", "_FirmName", "FirmName_", "Address", "_Address", "Address_", "Phone",
                             "_Phone", "Phone_", "AppName", "_AppName", "AppName_", "CRFooter1", "CRFooter5",
                             "DebFooter1", "DebFooter5"}) {
        // Stops at the first missing name, so that variable() is asked only for names that exist.
        ASSERT_TRUE(rep.hasVariable(QString::fromLatin1(name))) << name;
        EXPECT_EQ(rep.variable(QString::fromLatin1(name)).type(), report::Value::Type::Text) << name;
    }
    EXPECT_EQ(rep.variable(QStringLiteral("CRFooter5")).toText(), QStringLiteral("never shown by the client"));
}

// A firm that never set its name and address still holds the new database's Arabic placeholders: a document
// in English prints the English ones, one in Arabic the Arabic ones, whatever the interface's language (an
// Arabic interface prints English documents too). What the office set prints on both; the phone line is in
// the document's language.
TEST_F(ReportLoader, TheFirmsLinesFollowTheDocumentsLanguage)
{
    // Both layouts are there, so each document finds a file of its own language and the rows
    // differ only in the values printed.
    writeTemplate(QStringLiteral("411.nrt"), {QStringLiteral("[FirmName]"), QStringLiteral("[Address]"), QStringLiteral("[Phone]")});
    writeTemplate(QStringLiteral("411_e.nrt"), {QStringLiteral("[FirmName]"), QStringLiteral("[Address]"), QStringLiteral("[Phone]")});
    SetupData.FirmInfo.Phone = QStringLiteral("011 555");
    SetupData.FirmInfo.Fax.clear();
    // These must match the placeholder texts the loader looks for letter by letter; with another
    // spelling they would print as a name the office had set.
    const QString placeholderName = QStringLiteral("إسم المنشأة"), placeholderAddress = QStringLiteral("العنوان");
    const struct {
        const char* name;
        bool ownName;      // the office set its name (the address stays the placeholder)
        bool arabicUi;
        int kind;          // -1 the interface's language, 1 Arabic, 2 English
        // The lines expected after the file's name. An English document drops unset numbers, and
        // its empty phone line leaves no entry, so two lines remain. An Arabic one prints the
        // placeholders after their labels as if they were numbers.
        QStringList printed;
    } cases[] = {
        {"English interface", false, false, -1, {"Firm name", "Address", "Phone: 011 555"}},
        {"Arabic interface", false, true, -1, {placeholderName, placeholderAddress, "هاتف: 011 555"}},
        {"English document from the Arabic interface", false, true, 2, {"Firm name", "Address", "Phone: 011 555"}},
        {"Arabic document from the English interface", false, false, 1, {placeholderName, placeholderAddress, "هاتف: 011 555"}},
        {"the office's own name in English", true, false, -1, {"مؤسسة النقل المبرد", "Address", "Phone: 011 555"}},
        {"no phone and fax set, English", false, false, -1, {"Firm name", "Address"}},
        {"no phone and fax set, Arabic", false, true, -1, {placeholderName, placeholderAddress, "هاتف: الهاتف  فاكس: الفاكس"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetApplicationBiDiMode(c.arabicUi ? bdRightToLeft : bdLeftToRight);
        SetupData.FirmInfo.FirmName = c.ownName ? QStringLiteral("مؤسسة النقل المبرد") : placeholderName;
        SetupData.FirmInfo.Address = placeholderAddress;
        // The row's name decides its data: one that starts with "no phone" gets the placeholder
        // numbers. Renaming such a row changes what it tests.
        const bool numbersSet = !QString::fromUtf8(c.name).startsWith(QStringLiteral("no phone"));
        SetupData.FirmInfo.Phone = numbersSet ? QStringLiteral("011 555") : QStringLiteral("الهاتف");
        SetupData.FirmInfo.Fax = numbersSet ? QString() : QStringLiteral("الفاكس");
        report::Report rep;
        ASSERT_TRUE(LoadReportTemplate(rep, QStringLiteral("411"), -1, c.kind));
        // The test's layouts print their file's name first.
        EXPECT_EQ(rep.prepare().pages.first().texts().mid(1), c.printed);
    }
}

// FirmPhoneLine() is called directly, without a template. Each part appears with its label only if
// it holds more than spaces, two spaces separate them, and with both blank the line is empty.
TEST_F(ReportLoader, PhoneAndFaxLine)
{
    struct Case {
        bool arabic;
        const char* phone;
        const char* fax;
        const char* line;
    } const cases[] = {
        {false, "011 555", "", "Phone: 011 555"},
        {false, "", "011 777", "Fax: 011 777"},
        {false, "   ", "011 777", "Fax: 011 777"},
        {false, "011 555", "011 777", "Phone: 011 555  Fax: 011 777"},
        {false, "", " ", ""},
        {true, "011 555", "011 777", "هاتف: 011 555  فاكس: 011 777"},
        {true, "", "011 777", "فاكس: 011 777"},
    };
    for (const Case& c : cases) {
        SetApplicationBiDiMode(c.arabic ? bdRightToLeft : bdLeftToRight);
        SetupData.FirmInfo.Phone = QString::fromUtf8(c.phone);
        SetupData.FirmInfo.Fax = QString::fromUtf8(c.fax);
        EXPECT_EQ(FirmPhoneLine(), QString::fromUtf8(c.line)) << c.phone << " / " << c.fax;
    }
}

// Only -1 means "keep the template's printer". Other indexes outside the list, 7 or -3 with two
// printers, fall back to the first, and with an empty list the template's printer stays even for
// index 0.
TEST_F(ReportLoader, PrinterIndexChoosesASystemPrinter)
{
    writeTemplate(QStringLiteral("403_e.nrt"));
    struct Case {
        QStringList printers;
        int index;
        const char* printer;
    } const cases[] = {
        {{"Office", "Labels"}, -1, "Front desk"},  // -1 keeps the template's printer
        {{"Office", "Labels"}, 1, "Labels"},
        {{"Office", "Labels"}, 0, "Office"},
        {{"Office", "Labels"}, 7, "Office"},  // no such printer: the first one
        {{"Office", "Labels"}, -3, "Office"},
        {{}, 0, "Front desk"},  // no printer at all
    };
    for (const Case& c : cases) {
        const QStringList printers = c.printers;
        // The list is captured by value, so the function stays usable after this row's local copy
        // is gone.
        SetReportPrinterList([printers] { return printers; });
        report::Report rep;
        ASSERT_TRUE(LoadReportTemplate(rep, QStringLiteral("403"), c.index));
        EXPECT_EQ(rep.reportTemplate().page.printer, QString::fromLatin1(c.printer)) << c.index;
        // The prepared pages carry the printer too, so the choice has to be made before prepare()
        // is called.
        EXPECT_EQ(rep.prepare().printer, QString::fromLatin1(c.printer)) << c.index;
    }
}

// The caller's values are set after the standard ones and replace those of the same name. Just
// that one spelling changes: FirmName becomes the caller's, while _FirmName still holds the
// firm's.
TEST_F(ReportLoader, CallersVariablesFollowTheStandardOnes)
{
    SetupData.FirmInfo.FirmName = QStringLiteral("Firm");
    writeTemplate(QStringLiteral("446.nrt"), {QStringLiteral("[CustName]"), QStringLiteral("[FirmName]")});
    report::Report rep;
    bool usedOwnFile = true;
    // Names and values are paired by position, and here there are three names for two values. Kind
    // 1 asks for Arabic, so "446.nrt" is the right file although the interface is English.
    ASSERT_TRUE(LoadReportTemplateWithVars(
        rep, QStringLiteral("446"), {QStringLiteral("CustName"), QStringLiteral("FirmName"), QStringLiteral("Only")},
        {QStringLiteral("O'Brien"), QStringLiteral("Caller's firm")}, 1, usedOwnFile));
    EXPECT_TRUE(usedOwnFile);
    EXPECT_EQ(rep.variable(QStringLiteral("CustName")).toText(), QStringLiteral("O'Brien"));
    EXPECT_EQ(rep.variable(QStringLiteral("FirmName")).toText(), QStringLiteral("Caller's firm"));
    EXPECT_EQ(rep.variable(QStringLiteral("_FirmName")).toText(), QStringLiteral("Firm"));
    EXPECT_FALSE(rep.hasVariable(QStringLiteral("Only")));  // a name without a value
    const QStringList texts = rep.prepare().pages.first().texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("O'Brien")));

    // A value without a name is left out.
    report::Report other;
    // The other way round, one name for two values: "B" has no name and is dropped, and the load
    // still succeeds.
    ASSERT_TRUE(LoadReportTemplateWithVars(other, QStringLiteral("446"), {QStringLiteral("CustName")},
                                           {QStringLiteral("A"), QStringLiteral("B")}, 1, usedOwnFile));
    EXPECT_EQ(other.variable(QStringLiteral("CustName")).toText(), QStringLiteral("A"));
}

TEST_F(ReportLoader, AnEditedTemplateIsTakenBeforeTheShippedOneOfTheSameName)
{
    // The fixture doesn't save this path, so the guard does. Its destructor also runs when an
    // ASSERT leaves the test early. It must be created before the path is changed below.
    struct Restore {
        QString saved = EditedReportsPath;
        ~Restore() { EditedReportsPath = saved; }
    } restore;
    EditedReportsPath = home.path() + QStringLiteral("/EditedReports/");
    // For each name in turn the edited folder is tried first, then the shipped one, and only then
    // the next name. So in English an edited "403.nrt" doesn't win over a shipped "403_e.nrt".
    struct Case {
        bool arabic;
        QStringList shipped;
        QStringList edited;
        const char* loaded;   // "e:" for the edited folder, "s:" for the shipped one
    } const cases[] = {
        {true, {"403.nrt", "403_e.nrt"}, {"403.nrt"}, "e:403.nrt"},
        {false, {"403.nrt", "403_e.nrt"}, {"403.nrt"}, "s:403_e.nrt"},   // each name on its own
        {false, {"403.nrt", "403_e.nrt"}, {"403_e.nrt"}, "e:403_e.nrt"},
        {false, {"403.nrt"}, {"403.nrt"}, "e:403.nrt"},                  // the Arabic fallback, edited
        {false, {}, {"403e.nrt"}, "e:403e.nrt"},
        {true, {"403.nrt"}, {}, "s:403.nrt"},
    };
    for (const Case& c : cases) {
        clearTemplates();
        // clearTemplates() empties only the shipped folder, so the edited one is emptied here for
        // each row.
        QDir(EditedReportsPath).removeRecursively();
        QDir().mkpath(EditedReportsPath);
        for (const QString& f : c.shipped)
            writeTemplate(f);
        for (const QString& f : c.edited) {
            // writeTemplate() writes to the shipped folder, so the edited copy is written by hand,
            // with the same rule for its language. The contents are alike in both folders, and
            // only the path tells which was taken.
            QFile file(EditedReportsPath + f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(Common_Types_Reports_test::templateText(f, f.contains(QStringLiteral("e.")) ? QStringLiteral("en") : QStringLiteral("ar")));
        }
        SetApplicationBiDiMode(c.arabic ? bdRightToLeft : bdLeftToRight);
        const QString expected = QString::fromLatin1(c.loaded);
        // The first letter picks the folder and mid(2) drops the mark: "e:403.nrt" becomes
        // "403.nrt" in the edited folder.
        const QString path = (expected.startsWith(u'e') ? EditedReportsPath : ReportsPath) + expected.mid(2);
        report::Report rep;
        ASSERT_TRUE(LoadReportTemplate(rep, QStringLiteral("403"))) << expected.toStdString();
        EXPECT_EQ(rep.reportTemplate().fileName, path);
        // The choice can be asked for without loading, and it must agree with what the loader
        // took.
        EXPECT_EQ(ChooseReportTemplateFile(QStringLiteral("403"), -1), path);
    }
}
