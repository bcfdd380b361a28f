// A grid's column set saved to a stream or file and loaded into another grid: what the column's
// assignment carries comes back, what it does not (the field record, AutoSize, TotalValue) does not,
// and a stream that is not a column stream changes nothing.
#include "DbTestSupport.h"
#include "T11_dbGrid.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace DbGrid_Columns_Persist_test {

using namespace dbtest;

// Sets up a window with a grid over its own customers data set, then saves one grid's columns and
// loads them into another's. Each test builds two such windows, so source and target share no data
// set and a loaded column has to find its field in the target. The path runs from setters on the
// source's columns, through a buffer or a file, to the target's columns, where the values are read
// back. Loads that must fail are checked against what an earlier good load left in the target.
struct ListWindow : DataWindow {
    Tx11dbGrid* G;
    ListWindow()
        : DataWindow("CustomersList")
    {
        fillCustomers(*db);
        G = new Tx11dbGrid(this);
        G->set_DataSource(ds);
        G->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_e"), QStringLiteral("الاسم"), QStringLiteral("Name"), 120);
        G->AddColumn(QStringLiteral("Balance"), QStringLiteral("Balance"), QStringLiteral("الرصيد"), QStringLiteral("Balance"), 90);
        layout->addWidget(G);
        Fx->Loaded();
    }
};

TEST(DbGridColumnsPersistence, WhatAColumnsAssignmentCarriesComesBack)
{
    ScopedRecorder rec;
    ListWindow from, to;
    TxDBGridColumns& c = from.G->Columns();
    // The target's first column starts at 120, so 150 there can only have come from the stream.
    c[0]->set_Width(150);
    c[0]->set_Color(QColor(10, 20, 30));
    c[0]->set_Alignment(taRightJustify);
    c[0]->set_ReadOnly(true);
    // The double quotes inside the caption would end a JSON string early if they were written
    // without escaping.
    c[0]->Title.set_Caption(QStringLiteral("Customer's \"name\""));
    c[0]->Title.set_Color(QColor(200, 100, 50));
    c[0]->Title.set_Alignment(taLeftJustify);
    c[1]->set_Visible(false);
    c[1]->set_PickList({QStringLiteral("0"), QStringLiteral("100")});
    c[1]->set_DropDownRows(3);
    c[1]->set_ButtonStyle(cbsEllipsis);
    // Switched on in the source so that finding it off in the target shows it was dropped on the
    // way.
    c[1]->set_AutoSize(true);
    TxGridFont font = c[1]->Font();
    font.font.setBold(true);
    font.color = QColor(Qt::red);
    c[1]->set_Font(font);
    // The target starts with two columns, so this one makes the load add a column and not just
    // overwrite those present.
    TxDBGridColumn* third = c.Add();
    third->set_FieldName(QStringLiteral("Visits"));

    QBuffer stream;
    ASSERT_TRUE(stream.open(QIODevice::ReadWrite));
    c.SaveToStream(stream);
    // Writing leaves the buffer's position at its end; without going back to 0 the load would find
    // nothing to read.
    stream.seek(0);
    to.G->Columns().LoadFromStream(stream);

    const TxDBGridColumns& l = to.G->Columns();
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.State(), csCustomized);
    EXPECT_EQ(l[0]->FieldName(), c[0]->FieldName());
    EXPECT_EQ(l[0]->Width(), 150);
    EXPECT_EQ(l[0]->Color(), QColor(10, 20, 30));
    EXPECT_EQ(l[0]->Alignment(), taRightJustify);
    EXPECT_TRUE(l[0]->ReadOnly());
    EXPECT_EQ(l[0]->Title.Caption(), QStringLiteral("Customer's \"name\""));
    EXPECT_EQ(l[0]->Title.Color(), QColor(200, 100, 50));
    EXPECT_EQ(l[0]->Title.Alignment(), taLeftJustify);
    EXPECT_FALSE(l[1]->Visible());
    EXPECT_EQ(l[1]->PickList(), QStringList({QStringLiteral("0"), QStringLiteral("100")}));
    EXPECT_EQ(l[1]->DropDownRows(), 3);
    EXPECT_EQ(l[1]->ButtonStyle(), cbsEllipsis);
    EXPECT_EQ(l[1]->Font().font.toString(), font.font.toString());
    EXPECT_TRUE(l[1]->Font().font.bold());
    EXPECT_EQ(l[1]->Font().color, QColor(Qt::red));
    EXPECT_EQ(l[2]->FieldName(), QStringLiteral("Visits"));
    // The column is bound to the target's own field of that name, not to the source's.
    EXPECT_EQ(l[2]->field(), to.db->fieldByName(QStringLiteral("Visits")));
    // Not carried by the assignment: the field record and both flags come back as defaults.
    EXPECT_FALSE(l[1]->AutoSize());
    EXPECT_FALSE(l[1]->TotalValue());
    EXPECT_TRUE(l[0]->BiDiField.FieldName_a().isEmpty());
    EXPECT_EQ(rec.presenter.count(), 0);
}

TEST(DbGridColumnsPersistence, FilesAndBrokenStreams)
{
    ListWindow from, to;
    from.G->Columns()[0]->set_Width(77);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("columns.grd"));
    from.G->Columns().SaveToFile(file);
    to.G->Columns().LoadFromFile(file);
    EXPECT_EQ(to.G->Columns()[0]->Width(), 77);

    EXPECT_THROW(to.G->Columns().LoadFromFile(dir.filePath(QStringLiteral("none.grd"))), EInOutError);
    EXPECT_THROW(from.G->Columns().SaveToFile(dir.path()), EInOutError);
    // Not a column stream, or a column of it broken: the columns stay as they were.
    for (const QByteArray& bytes :
         {QByteArray("not json"), QByteArray("{\"class\":\"TForm\",\"Columns\":[]}"),
          QByteArray("{\"class\":\"TColumnsWrapper\",\"Columns\":[{\"FieldName\":\"Name_e\"},{\"ButtonStyle\":9}]}"),
          QByteArray("{\"class\":\"TColumnsWrapper\",\"Columns\":[7]}")}) {
        SCOPED_TRACE(bytes.toStdString());
        QBuffer stream;
        stream.setData(bytes);
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        EXPECT_THROW(to.G->Columns().LoadFromStream(stream), EConvertError);
        // The third stream also lists two columns, the first of them valid, so the count alone
        // would not reveal a half-applied load. The width of 77 kept from the good file does.
        ASSERT_EQ(to.G->Columns().Count(), 2);
        EXPECT_EQ(to.G->Columns()[0]->Width(), 77);
    }
}

} // namespace DbGrid_Columns_Persist_test
