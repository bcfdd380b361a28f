// Renders grid windows in both languages to PNG files under the build folder (screenshots/dbgrid_*.png,
// screenshots/dblist_*.png), for a person to look at.
#include "DbTestSupport.h"
#include "T11_Controls_Labels.h"
#include "T11_dbControls.h"
#include "T11_dbGrid.h"
#include "T60_dbGrid.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <gtest/gtest.h>

namespace DbScreenshots_test {

using namespace dbtest;

// Builds windows over small in-memory data sets and saves a picture of each, once in English and
// once in Arabic. The test sets the application's language first, then constructs a window that
// fills its data set, adds its controls and calls Loaded last. After showing it, the test lets
// pending events run, checks a few texts and states, and writes the grabbed picture through the
// path helper. The checks catch a wrong language, a wrong total or a missing editor, while the
// look is left to the viewer.
QString shotPath(const QString& name)
{
    const QString dir = QStringLiteral(NORVANTA_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Leaves the data set on its first record with no appended row pending. The field order here is a
// contract: appendRow stores values by position, so a field moved in the definition must move in
// the row list too.
void fillVouchers(ClientDataSet& db)
{
    db.createDataSet({def("Voucher_id", DataType::Integer, 0, true), def("Voucher_date", DataType::Integer),
                      def("Name_a", DataType::String, 40), def("Name_e", DataType::String, 40),
                      def("Credits", DataType::Currency), def("Debits", DataType::Currency),
                      def("Remarks_a", DataType::String, 60), def("Remarks_e", DataType::String, 60)});
    struct Row {
        int id, date;
        const char16_t* nameA;
        const char* nameE;
        const char* credits;
        const char* debits;
        const char16_t* remA;
        const char* remE;
    };
    // Each row has an amount in Credits or in Debits and "0" in the other. The credits 1250.50 +
    // 18400 + 760.25 + 4200 + 95 make 24705.75, the total the test expects, so a changed amount
    // changes that text too.
    const Row rows[] = {
        {1001, 20240105, u"محمد عبد الله الشهري", "Mohammed Al-Shehri", "1250.50", "0", u"دفعة مقدمة", "Advance payment"},
        {1002, 20240106, u"سارة القحطاني", "Sara Al-Qahtani", "0", "300", u"استرداد تأمين", "Deposit refund"},
        {1003, 20240107, u"شركة النقل المبرد", "Cold Freight Co.", "18400", "0", u"عقد جولة", "Tour contract"},
        {1004, 20240109, u"خالد العتيبي", "Khalid Al-Otaibi", "760.25", "0", u"أيام إضافية", "Extra days"},
        {1005, 20240110, u"بدر الدوسري", "Badr Al-Dosari", "0", "125.75", u"وقود", "Fuel"},
        {1006, 20240112, u"مؤسسة الأمانة", "Al-Amana Est.", "4200", "0", u"عقد شهري", "Monthly contract"},
        {1007, 20240115, u"فهد الزهراني", "Fahd Al-Zahrani", "95", "0", u"غسيل", "Washing"},
    };
    for (const Row& r : rows) {
        // Arabic texts are UTF-16 literals and the English ones plain char, hence the two
        // conversions. An English text with characters outside Latin-1 would come out garbled.
        appendRow(db, {r.id, r.date, QString::fromUtf16(r.nameA), QString::fromLatin1(r.nameE),
                       moneyValue(r.credits), moneyValue(r.debits), QString::fromUtf16(r.remA), QString::fromLatin1(r.remE)});
    }
    db.mergeChangeLog();
    db.fieldByName(QStringLiteral("Credits"))->setDisplayFormat(QStringLiteral("#,##0.00"));
    db.fieldByName(QStringLiteral("Debits"))->setDisplayFormat(QStringLiteral("#,##0.00"));
    // Appending leaves the cursor at the last voucher. Without this step the window would open on
    // 1007, and the customer line above the grid would show that record.
    db.first();
}

// The cash book as a window shows it: a tool bar, the customer of the current row, the vouchers with
// record numbers and alternating rows, and the totals of the two amount columns under them.
struct VoucherList : DataWindow {
    Tx11dbGrid* G;
    Tx11dbGridFooter* footer;
    // The base constructor has already made Fx, db, ds and layout, so the body can use them at
    // once. Widgets appear from top to bottom in the order they are added to the layout.
    VoucherList()
        : DataWindow("VoucherList")
    {
        fillVouchers(*db);
        Fx->set_Captions(QStringLiteral("دفتر الصندوق"), QStringLiteral("Cash book"));
        layout->setContentsMargins(0, 0, 0, 6);
        auto* toolbar = new Tx11Panel(QString(), QString(), this);
        toolbar->set_ShowCaption(false);
        toolbar->set_GradFill(true);
        toolbar->set_ColorFrom(FromTColor(0xFFFFFF));
        toolbar->set_ColorTo(FromTColor(15790320));
        auto* bar = new QHBoxLayout(toolbar);
        bar->setContentsMargins(4, 3, 4, 3);
        struct B {
            const char16_t* a;
            const char* e;
            TxActionType action;
        };
        for (const B& b : {B{u"حفظ", "Save", atSave}, B{u"إهمال", "Cancel", atCancel}, B{u"إضافة", "Add", atAdd},
                           B{u"إلغاء", "Delete", atDelete}, B{u"خروج", "Close", atCloseForm}}) {
            auto* sb = new Tx11dbSpeedButton(QString::fromUtf16(b.a), QString::fromLatin1(b.e), toolbar);
            sb->set_DataSource(ds);
            sb->set_DataAction(b.action);
            sb->setAutoRaise(true);
            bar->addWidget(sb);
        }
        // The stretch takes the spare width after the last button, which keeps the buttons at the
        // leading edge: left in English, right in Arabic.
        bar->addStretch(1);
        layout->addWidget(toolbar);

        // Made without a parent; addLayout below hands it over to the window's layout, which then
        // owns it.
        auto* row = new QHBoxLayout;
        row->setContentsMargins(8, 2, 8, 2);
        auto* label = new Tx11Label(QStringLiteral("العميل"), QStringLiteral("Customer"), this);
        label->set_Transparent(true);
        row->addWidget(label);
        auto* name = new Tx11dbText(this);
        name->set_DataSource(ds);
        name->set_DataFields(QStringLiteral("Name_a"), QStringLiteral("Name_e"));
        name->set_Rectangle(true);
        name->setMinimumWidth(260);
        row->addWidget(name);
        row->addStretch(1);
        layout->addLayout(row);

        G = new Tx11dbGrid(this);
        G->setObjectName(QStringLiteral("G"));
        G->set_DataSource(ds);
        // Arguments come in pairs, Arabic before English: two field names, then two captions, then
        // the width. A field without a language version is simply named twice. The order of these
        // calls fixes the column numbers used further down.
        G->AddColumn(QStringLiteral("Voucher_id"), QStringLiteral("Voucher_id"), QStringLiteral("رقم السند"),
                     QStringLiteral("No."), 60);
        G->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_e"), QStringLiteral("اسم العميل"),
                     QStringLiteral("Customer"), 170);
        G->AddColumn(QStringLiteral("Credits"), QStringLiteral("Credits"), QStringLiteral("وارد"), QStringLiteral("Credits"), 90)
            ->BiDiField.set_Align_e(taRightJustify);
        G->AddColumn(QStringLiteral("Debits"), QStringLiteral("Debits"), QStringLiteral("منصرف"), QStringLiteral("Debits"), 90)
            ->BiDiField.set_Align_e(taRightJustify);
        G->AddColumn(QStringLiteral("Remarks_a"), QStringLiteral("Remarks_e"), QStringLiteral("ملاحظات"),
                     QStringLiteral("Remarks"))
            ->set_AutoSize(true);
        G->set_ViewRecordNo(true);
        G->set_RowBiColor(true);
        // Or-ed onto the current options, so the grid's defaults stay on.
        G->set_Options(G->Options() | dgRowSelect | dgAlwaysShowSelection);
        // Outlays in red: the handler reads the painted record's value.
        G->OnCellColor = [this](QObject*, int column, QColor& font, QColor&) {
            // Column 3 is Debits, counted from 0 in the order of the AddColumn calls, and must
            // follow if a column is put before it. Voucher 1002 with 300 turns red; 1001 with 0
            // keeps its colour. The row's value is needed because one paint covers many records
            // while the data set stands on one.
            if (column == 3 && !G->RowValue(QStringLiteral("Debits")).value<Currency>().isZero())
                font = QColor(0xC0, 0, 0);
        };
        layout->addWidget(G, 1);
        footer = new Tx11dbGridFooter(this);
        footer->set_Separtor(true);
        layout->addWidget(footer);
        G->set_Footer(footer);
        // Columns 2 and 3 are Credits and Debits. The test reads the first total from footer label
        // 2, so labels are numbered like the columns.
        G->Columns()[2]->set_TotalValue(true);
        G->Columns()[3]->set_TotalValue(true);
        resize(720, 330);
        // Comes last, when the controls and their caption pairs exist.
        Fx->Loaded();
    }
};

// A code-table list with the older grid, editing a row in place.
struct CodeList : DataWindow {
    Tx60DBGrid* G;
    CodeList()
        : DataWindow("CodeList")
    {
        // Three customers; their Visits field gets no column here.
        fillCustomers(*db);
        Fx->set_Captions(QStringLiteral("العملاء"), QStringLiteral("Customers"));
        G = new Tx60DBGrid(this);
        G->set_DataSource(ds);
        G->AddColumn(QStringLiteral("Item_id"), QStringLiteral("Item_id"), QStringLiteral("#"), QStringLiteral("#"), 40);
        G->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_e"), QStringLiteral("الاسم"), QStringLiteral("Name"), 160);
        G->AddColumn(QStringLiteral("Balance"), QStringLiteral("Balance"), QStringLiteral("الرصيد"), QStringLiteral("Balance"), 80);
        layout->addWidget(G);
        resize(340, 160);
        Fx->Loaded();
    }
};

TEST(DbScreenshots, GridWindowsInBothLanguages)
{
    for (bool arabic : {false, true}) {
        // Must precede the windows, which take their language when they are built. The inner
        // blocks destroy each window before this object puts the saved language back.
        LanguageScope language(arabic);
        {
            VoucherList w;
            w.show();
            QCoreApplication::processEvents();
            // Moves off the record left by fillVouchers, so the picture shows the window after a
            // change of record. The events are run again to let the controls repaint before the
            // grab.
            w.db->setRecNo(2);
            QCoreApplication::processEvents();
            EXPECT_EQ(w.isRightToLeft(), arabic);
            EXPECT_EQ(w.G->model()->headerData(1, Qt::Horizontal).toString(),
                      arabic ? QStringLiteral("اسم العميل") : QStringLiteral("Customer"));
            EXPECT_EQ(w.footer->Label(2)->text(), QStringLiteral("24,705.75"));
            // save returns false when the file can't be written, so an unwritable folder fails the
            // test instead of passing without a picture.
            EXPECT_TRUE(w.grab().save(shotPath(arabic ? QStringLiteral("dbgrid_ar") : QStringLiteral("dbgrid_en"))));
        }
        {
            CodeList w;
            ASSERT_TRUE(showActive(&w));
            w.G->setFocus();
            // Row 1, column 1, both counted from 0: the name of the second customer, Sara. The
            // current cell must be set first, since edit is given the current index.
            w.G->setCurrentIndex(w.G->model()->index(1, 1));
            w.G->edit(w.G->currentIndex());
            QCoreApplication::processEvents();
            // Checked before the grab, as a picture without the open editor would miss the point
            // of this window.
            EXPECT_TRUE(w.G->EditorOpen());
            EXPECT_TRUE(w.grab().save(shotPath(arabic ? QStringLiteral("dblist_ar") : QStringLiteral("dblist_en"))));
        }
    }
}

}  // namespace DbScreenshots_test
