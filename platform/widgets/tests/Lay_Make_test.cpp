// A layout tree that makes its own widgets: each made where the tree names it,
// bound to its field, with its text, hot key, buddy and handler, in the grid's
// cell the reading order gives it (spans, breaks, two widgets in one cell),
// and tabbed through in the order the tree names them; a panel that holds a
// row of its own buttons, and a grid with its columns.
#include "DbTestSupport.h"
#include "Form_Rows.h"
#include "T11_Controls_Labels.h"
#include "T11_dbControls.h"
#include "T60_dbGrid.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <tuple>

namespace Lay_Make_test {

using namespace dbtest;

// A voucher-like window described in one tree: a number, a date with its
// calendar on Ctrl+D, an amount beside a choice of two boxes in one cell, and
// remarks across the line; a Save button under it.
struct MadeWindow : DataWindow {
    Tx11Label* lNo = nullptr;
    Tx11dbEdit* xNo = nullptr;
    Tx11Label* lDate = nullptr;
    Tx11dbEditButton* xDate = nullptr;
    Tx11dbEdit* xAmount = nullptr;
    QLineEdit* xBank = nullptr;
    QLineEdit* xCard = nullptr;
    Tx11dbEdit* xRemarks = nullptr;
    Tx11dbSpeedButton* btnSave = nullptr;
    QGridLayout* grid = nullptr;
    int calendarClicks = 0;

    MadeWindow()
    {
        db->createDataSet({def("Voucher_id", DataType::Integer, 0, true), def("Voucher_date", DataType::Integer),
                           def("Credits", DataType::Integer), def("Remarks", DataType::String, 40)});
        db->append();
        db->fieldByName(QStringLiteral("Voucher_id"))->setAsInteger(7);
        db->fieldByName(QStringLiteral("Voucher_date"))->setAsInteger(20240105);
        db->fieldByName(QStringLiteral("Credits"))->setAsInteger(250);
        db->fieldByName(QStringLiteral("Remarks"))->setAsString(QStringLiteral("first"));
        db->post();
        db->mergeChangeLog();
        db->first();

        const auto caption = [this](const char* a, const char* e) {
            return TMake<Tx11Label>::New(QString::fromUtf8(a), QString::fromLatin1(e), this);
        };
        TLay body = TLay::Grid(4, {
                                      TMake(lNo, this).Text(QStringLiteral("رقم السند :"), QStringLiteral("No. :")),
                                      TMake(xNo, this).Field(ds, QStringLiteral("Voucher_id")).ReadOnly(),
                                      TLay::Break(),
                                      TMake(lDate, QString(), QString(), this)
                                          .Text(QStringLiteral("التاريخ :"), QStringLiteral("&Date :"))
                                          .Buddy(xDate),  // made next
                                      TMake(xDate, this)
                                          .Field(ds, QStringLiteral("Voucher_date"))
                                          .HotKey(scCtrl | 'D')
                                          .OnClick([this] { ++calendarClicks; })
                                          .Width(130),
                                      TLay::Break(),
                                      caption("المبلغ :", "Amount :"),
                                      TMake(xAmount, this).Field(ds, QStringLiteral("Credits")).Name(QStringLiteral("xCredits")),
                                      caption("البنك :", "Bank :"),
                                      TLay::Overlay({TMake(xBank, this), TMake(xCard, this)}),
                                      caption("ملاحظات :", "Remarks :"),
                                      TMake(xRemarks, this).Field(ds, QStringLiteral("Remarks")).Width(0).Span(3),
                                  })
                        .Spacing(8, 6)
                        .ColumnStretch({0, 1, 0, 1});
        TLay::Column({body, TMake(btnSave, QStringLiteral("حفظ"), QStringLiteral("Save"), this)
                                .With([this](Tx11dbSpeedButton* b) {
                                    b->set_DataSource(ds);
                                    b->set_DataAction(atSave);
                                })
                                .HotKey(VK::F1 + 1)})
            .AddTo(layout);
        grid = qobject_cast<QGridLayout*>(layout->itemAt(0)->layout());
        Fx->Loaded();
    }
};

struct Cell {
    int row, column, columnSpan;
    bool operator==(const Cell&) const = default;
};

Cell CellOf(QGridLayout* g, QWidget* w)
{
    const int i = g->indexOf(w);
    if (i < 0)
        return {-1, -1, 0};
    Cell c{};
    int rowSpan = 0;
    g->getItemPosition(i, &c.row, &c.column, &rowSpan, &c.columnSpan);
    return c;
}

TEST(LayMake, EachMadeWidgetLandsInTheCellTheReadingOrderGivesIt)
{
    MadeWindow w;
    ASSERT_NE(w.grid, nullptr);
    const struct {
        const char* what;
        QWidget* widget;
        Cell cell;
    } cases[] = {
        {"the number", w.xNo, {0, 1, 1}},
        {"the date's caption, after the break", w.lDate, {1, 0, 1}},
        {"the date", w.xDate, {1, 1, 1}},
        {"the amount, on the next line", w.xAmount, {2, 1, 1}},
        {"the bank", w.xBank, {2, 3, 1}},
        {"the card, in the bank's cell", w.xCard, {2, 3, 1}},
        {"the remarks, across three columns", w.xRemarks, {3, 1, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CellOf(w.grid, c.widget), c.cell) << c.what;
    EXPECT_EQ(w.grid->horizontalSpacing(), 8);
    EXPECT_EQ(w.grid->verticalSpacing(), 6);
    EXPECT_EQ(w.grid->columnStretch(3), 1);
    // Made as children of the window, named where the tree says.
    for (QWidget* made : {static_cast<QWidget*>(w.xNo), static_cast<QWidget*>(w.xCard), static_cast<QWidget*>(w.btnSave)})
        EXPECT_EQ(made->parentWidget(), &w);
    EXPECT_EQ(w.findChild<Tx11dbEdit*>(QStringLiteral("xCredits")), w.xAmount);
}

TEST(LayMake, MadeWidgetsShowTheirFieldsTextsAndAnswerTheirKeys)
{
    ScopedRecorder rec;
    MadeWindow w;
    ASSERT_TRUE(showActive(&w));
    // Bound: the record's values show, and typed text goes back to its field.
    EXPECT_EQ(w.xNo->text(), QStringLiteral("7"));
    EXPECT_TRUE(w.xNo->isReadOnly());
    EXPECT_EQ(w.xRemarks->text(), QStringLiteral("first"));
    EXPECT_EQ(w.lNo->text(), QStringLiteral("No. :"));
    EXPECT_EQ(w.lNo->Caption_a(), QStringLiteral("رقم السند :"));
    EXPECT_EQ(w.xDate->minimumWidth(), 130);
    // The calendar's hot key, pressed in another box of the window, reaches the handler.
    w.xRemarks->setFocus();
    QTest::keyClick(w.xRemarks, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(w.calendarClicks, 1);
    // The caption's own hot key (Alt and its marked letter) focuses its buddy.
    QTest::keyClick(&w, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.xDate);
    // Typing and the Save button's hot key post what was typed.
    w.xRemarks->setFocus();
    w.xRemarks->selectAll();
    QTest::keyClicks(w.xRemarks, QStringLiteral("second"));
    QTest::keyClick(w.xRemarks, Qt::Key_F2);
    EXPECT_EQ(w.db->state(), DataSetState::Browse);
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Remarks"))->asString(), QStringLiteral("second"));
}

TEST(LayMake, TabGoesThroughTheBoxesInTheOrderTheTreeNamesThem)
{
    MadeWindow w;
    ASSERT_TRUE(showActive(&w));
    w.xAmount->setFocus();
    const QList<QWidget*> expected{w.xBank, w.xCard, w.xRemarks};
    QList<QWidget*> seen;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget();
    }
    EXPECT_EQ(seen, expected);
}

// A tool bar panel that holds its buttons (made with the panel, which the
// tree makes first, as their parent), a caption and a box over a line that
// takes the height left, and a list of the rows in two columns.
struct HeldWindow : DataWindow {
    Tx11Panel* bar = nullptr;
    Tx11dbSpeedButton *btnSave = nullptr, *btnCancel = nullptr;
    Tx11dbEdit* xRemarks = nullptr;
    Tx60DBGrid* list = nullptr;
    QGridLayout* form = nullptr;

    HeldWindow()
    {
        db->createDataSet({def("Voucher_id", DataType::Integer, 0, true), def("Remarks", DataType::String, 40)});
        db->append();
        db->fieldByName(QStringLiteral("Voucher_id"))->setAsInteger(7);
        db->fieldByName(QStringLiteral("Remarks"))->setAsString(QStringLiteral("first"));
        db->post();
        db->mergeChangeLog();
        db->first();
        TLay::Column({
            TMake(bar, this).Name(QStringLiteral("bar")).Holds(TLay::Row({
                TMake(btnSave, QStringLiteral("حفظ"), QStringLiteral("Save"), bar).Source(ds).Action(atSave).HotKey(VK::F1 + 1),
                TMake(btnCancel, QStringLiteral("إلغاء"), QStringLiteral("Cancel"), bar).Source(ds).Action(atCancel),
                TLay::Stretch(),
            })),
            TLay::Grid(2, {TMake<Tx11Label>::New(QStringLiteral("ملاحظات :"), QStringLiteral("Remarks :"), this),
                           TMake(xRemarks, this).Field(ds, QStringLiteral("Remarks"))})
                .RowStretch({0, 1})
                .ColumnMinWidth({110}),
            TMake(list, this)
                .Source(ds)
                .Columns({{"Voucher_id", "Voucher_id", "رقم", "No.", 60}, {"Remarks", "Remarks", "ملاحظات", "Remarks", 120}})
                .ReadOnly()
                .Options(dgTitles | dgColLines | dgRowSelect)
                .MinWidth(240)
                .Grow(1),
        }).AddTo(layout);
        form = qobject_cast<QGridLayout*>(layout->itemAt(1)->layout());
        Fx->Loaded();
    }
};

TEST(LayMake, APanelHoldsTheButtonsMadeInItAndAGridTakesItsColumns)
{
    HeldWindow w;
    ASSERT_NE(w.bar, nullptr);
    // The panel was made before its row: the buttons are its children, in its layout in order.
    EXPECT_EQ(w.btnSave->parentWidget(), w.bar);
    EXPECT_EQ(w.btnCancel->parentWidget(), w.bar);
    ASSERT_NE(w.bar->layout(), nullptr);
    EXPECT_EQ(w.bar->layout()->indexOf(w.btnSave), 0);
    EXPECT_EQ(w.bar->layout()->indexOf(w.btnCancel), 1);
    EXPECT_EQ(w.layout->indexOf(w.bar), 0);
    ASSERT_NE(w.form, nullptr);
    EXPECT_EQ(w.form->rowStretch(0), 0);
    EXPECT_EQ(w.form->rowStretch(1), 1);
    EXPECT_EQ(w.form->columnMinimumWidth(0), 110);
    EXPECT_EQ(w.form->columnMinimumWidth(1), 0);
    ASSERT_EQ(w.list->Columns().Count(), 2);
    EXPECT_EQ(w.list->Columns()[0]->BiDiField.FieldName_e(), QStringLiteral("Voucher_id"));
    EXPECT_EQ(w.list->Columns()[1]->Title.Caption_a(), QStringLiteral("ملاحظات"));
    EXPECT_EQ(w.list->Columns()[1]->Title.Caption_e(), QStringLiteral("Remarks"));
    EXPECT_EQ(w.list->Columns()[1]->Width(), 120);
    // A grid's own read-only switch and options, not an edit box's.
    EXPECT_TRUE(w.list->ReadOnly());
    EXPECT_EQ(w.list->Options(), TxDBGridOptions(dgTitles | dgColLines | dgRowSelect));
    EXPECT_EQ(w.list->minimumWidth(), 240);

    // The buttons act on their data source: Save's key posts what was typed.
    ASSERT_TRUE(showActive(&w));
    w.xRemarks->setFocus();
    w.xRemarks->selectAll();
    QTest::keyClicks(w.xRemarks, QStringLiteral("second"));
    EXPECT_EQ(w.db->state(), DataSetState::Edit);
    EXPECT_TRUE(w.btnSave->isEnabled());
    QTest::keyClick(w.xRemarks, Qt::Key_F2);
    EXPECT_EQ(w.db->state(), DataSetState::Browse);
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Remarks"))->asString(), QStringLiteral("second"));
}

} // namespace Lay_Make_test
