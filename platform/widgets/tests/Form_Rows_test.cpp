// The row helper: where each caption and box lands in the grid (row, column,
// spans), for the row shapes the forms use, and that the captions carry both
// languages' texts.
#include "Form_Rows.h"
#include "T11_Controls_Labels.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Form_Rows_test {

struct Place {
    int row, column, rowSpan, columnSpan;
    bool operator==(const Place&) const = default;
};

// Where the grid holds a widget (directly, or inside a strip in a cell).
Place PlaceOf(QGridLayout* g, QWidget* w)
{
    for (int i = 0; i < g->count(); ++i) {
        QLayoutItem* item = g->itemAt(i);
        const bool here = item->widget() == w || (item->layout() && item->layout()->indexOf(w) >= 0);
        if (here) {
            Place p{};
            g->getItemPosition(i, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
            return p;
        }
    }
    return {-1, -1, 0, 0};
}

TEST(FormRows, EachShapePutsCaptionsAndBoxesWhereTheFormsExpectThem)
{
    QWidget form;
    auto* g = new QGridLayout(&form);
    std::vector<QWidget*> boxes;
    auto box = [&] {
        boxes.push_back(new QLineEdit(&form));
        return boxes.back();
    };
    QWidget *a = box(), *b = box(), *c = box(), *d = box(), *e = box(), *f = box(), *h = box(), *i = box(),
            *j = box(), *k = box();
    auto* title = new Tx11Label(QStringLiteral("عنوان"), QStringLiteral("Title"), &form);
    std::vector<Tx11Label*> captions;
    TFormRows rows(g, &form);
    auto strip = [&](const char* e, std::initializer_list<QWidget*> bs, int span = 1) {
        rows.Strip(QString(), QString::fromLatin1(e), bs, span);
        captions.push_back(rows.LastCaption());
    };
    auto cells = [&](const char* e, std::initializer_list<QWidget*> bs, int lastSpan = 1) {
        rows.Cells(QString(), QString::fromLatin1(e), bs, lastSpan);
        captions.push_back(rows.LastCaption());
    };
    strip("one", {a});                // caption 0, strip 1
    strip("two", {b, c});             // caption 2, strip 3 holding two boxes
    rows.Next();
    strip("three", {d}, 3);           // a strip over three columns
    rows.Next();
    rows.Whole(e, 4);                 // a row of its own
    cells("four", {f, h}, 2);         // boxes in columns, the last one spanning two
    rows.Next();
    rows.Cells(title, {i});           // a caller's caption
    rows.Skip(1);
    cells("five", {j});
    rows.Next().Whole(k, 4);

    const struct {
        QWidget* w;
        Place at;
    } cases[] = {
        {captions[0], {0, 0, 1, 1}}, {a, {0, 1, 1, 1}}, {captions[1], {0, 2, 1, 1}}, {b, {0, 3, 1, 1}},
        {c, {0, 3, 1, 1}},           {captions[2], {1, 0, 1, 1}}, {d, {1, 1, 1, 3}},  {e, {2, 0, 1, 4}},
        {captions[3], {3, 0, 1, 1}}, {f, {3, 1, 1, 1}},           {h, {3, 2, 1, 2}},  {title, {4, 0, 1, 1}},
        {i, {4, 1, 1, 1}},           {captions[4], {4, 3, 1, 1}}, {j, {4, 4, 1, 1}},  {k, {5, 0, 1, 4}},
    };
    int n = 0;
    for (const auto& t : cases) {
        const Place p = PlaceOf(g, t.w);
        EXPECT_EQ(p, t.at) << "case " << n++ << " at " << p.row << "," << p.column << " span "
                           << p.rowSpan << "x" << p.columnSpan;
    }
    EXPECT_EQ(rows.Row(), 6);
    // The strip keeps its boxes in the order given and ends with a stretch.
    QLayout* s = nullptr;
    for (int n = 0; n < g->count(); ++n)
        if (g->itemAt(n)->layout() && g->itemAt(n)->layout()->indexOf(b) >= 0)
            s = g->itemAt(n)->layout();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count(), 3);
    EXPECT_EQ(s->itemAt(0)->widget(), b);
    EXPECT_EQ(s->itemAt(1)->widget(), c);
    EXPECT_NE(s->itemAt(2)->spacerItem(), nullptr);
    EXPECT_EQ(captions[1]->Caption_e(), QStringLiteral("two"));
}

TEST(FormRows, TheFormsCaptionMakerMakesEveryCaption)
{
    QWidget form;
    auto* g = new QGridLayout(&form);
    int made = 0;
    TFormRows rows(g, &form, [&made](const QString& a, const QString& e, QWidget* parent) {
        ++made;
        auto* l = new Tx11Label(a, e, parent);
        l->setMinimumHeight(22);
        return l;
    });
    rows.Cells(QStringLiteral("التاريخ"), QStringLiteral("Date"), {new QLineEdit(&form)});
    rows.Strip(QStringLiteral("الوقت"), QStringLiteral("Time"), {new QLineEdit(&form)});
    EXPECT_EQ(made, 2);
    EXPECT_EQ(rows.LastCaption()->minimumHeight(), 22);
    EXPECT_EQ(rows.LastCaption()->Caption_a(), QStringLiteral("الوقت"));
    EXPECT_EQ(rows.LastCaption()->parentWidget(), &form);
}

// A layout tree: which layout holds each widget, at which index (or grid cell),
// for each way the pieces nest.
struct Holder {
    std::string layout;  // the holding layout's class
    int index;           // its index there (a grid: row * 10 + column)
    int stretch;         // a box's stretch factor for it
    bool operator==(const Holder&) const = default;
};

QLayout* HolderOf(QLayout* root, QWidget* w, int* index)
{
    for (int i = 0; i < root->count(); ++i) {
        QLayoutItem* item = root->itemAt(i);
        if (item->widget() == w) {
            *index = i;
            return root;
        }
        if (item->layout())
            if (QLayout* l = HolderOf(item->layout(), w, index))
                return l;
    }
    return nullptr;
}

Holder HolderFor(QWidget* top, QWidget* w)
{
    int i = -1;
    QLayout* l = HolderOf(w->parentWidget()->layout() ? w->parentWidget()->layout() : top->layout(), w, &i);
    if (!l)
        return {"none", -1, 0};
    if (auto* g = qobject_cast<QGridLayout*>(l)) {
        int r, c, rs, cs;
        g->getItemPosition(i, &r, &c, &rs, &cs);
        return {"QGridLayout", r * 10 + c, cs};
    }
    auto* box = qobject_cast<QBoxLayout*>(l);
    return {l->metaObject()->className(), i, box ? box->stretch(i) : 0};
}

TEST(Lay, EachPieceNestsWhereTheTreeSays)
{
    QWidget top;
    auto w = [&top](QWidget* parent = nullptr) { return new QLineEdit(parent ? parent : &top); };
    QWidget *a = w(), *b = w(), *c = w(), *d = w(), *e = w(), *f = w();
    auto* group = new QGroupBox(&top);
    QWidget *g1 = w(group), *g2 = w(group), *caption = w(group), *field = w(group), *across = w(group);
    QWidget *c0 = w(), *c1 = w(), *c2 = w();
    auto* ready = new QHBoxLayout;
    QWidget* r0 = w();
    ready->addWidget(r0);

    QLayout* root = TLay::Column({
                                     a,
                                     TLay::Row({b, TLay(c).Grow(2), TLay::Stretch(), d}).Margins(8, 0, 8, 0),
                                     TLay::Row({TLay::Group(group, TLay::Column({g1, TLay::Space(5),
                                                                                TLay::Form({{caption, field},
                                                                                            {nullptr, across}}),
                                                                                g2})),
                                                TLay::Column({e, f}).Grow(1)}),
                                     TLay::Grid(2, {c0, c1, c2}),
                                     ready,
                                 })
                         .Margins(1, 2, 3, 4)
                         .Spacing(6)
                         .Into(&top);
    ASSERT_EQ(top.layout(), root);
    int l, t, r, bottom;
    root->getContentsMargins(&l, &t, &r, &bottom);
    EXPECT_EQ(QList<int>({l, t, r, bottom}), QList<int>({1, 2, 3, 4}));
    EXPECT_EQ(root->spacing(), 6);
    EXPECT_EQ(group->layout()->count(), 4);  // g1, the space, the form, g2

    const struct {
        QWidget* widget;
        Holder holder;
    } cases[] = {
        {a, {"QVBoxLayout", 0, 0}},     {b, {"QHBoxLayout", 0, 0}},     {c, {"QHBoxLayout", 1, 2}},
        {d, {"QHBoxLayout", 3, 0}},     {group, {"QHBoxLayout", 0, 0}}, {e, {"QVBoxLayout", 0, 0}},
        {f, {"QVBoxLayout", 1, 0}},     {g1, {"QVBoxLayout", 0, 0}},    {g2, {"QVBoxLayout", 3, 0}},
        {caption, {"QGridLayout", 0, 1}}, {field, {"QGridLayout", 1, 1}}, {across, {"QGridLayout", 10, 2}},
        {c0, {"QGridLayout", 0, 1}},    {c1, {"QGridLayout", 1, 1}},    {c2, {"QGridLayout", 10, 1}},
        {r0, {"QHBoxLayout", 0, 0}},
    };
    int n = 0;
    for (const auto& k : cases) {
        const Holder h = HolderFor(&top, k.widget);
        EXPECT_EQ(h, k.holder) << "case " << n << ": " << h.layout << " " << h.index << " " << h.stretch;
        ++n;
    }
    // Nested rows keep their own margins; the stretch sits where it was given.
    auto* row = qobject_cast<QBoxLayout*>(root->itemAt(1)->layout());
    ASSERT_NE(row, nullptr);
    row->getContentsMargins(&l, &t, &r, &bottom);
    EXPECT_EQ(QList<int>({l, t, r, bottom}), QList<int>({8, 0, 8, 0}));
    EXPECT_NE(row->itemAt(2)->spacerItem(), nullptr);
    EXPECT_EQ(row->stretch(2), 1);
    EXPECT_EQ(root->itemAt(4)->layout(), ready);
}

// A row reads from the leading edge: left to right in English, right to left
// in Arabic, without the tree saying so.
TEST(Lay, ARowMirrorsWithItsWindow)
{
    for (const Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
        QWidget top;
        top.setLayoutDirection(dir);
        auto* first = new QLineEdit(&top);
        auto* second = new QLineEdit(&top);
        auto* group = new QFrame(&top);
        auto* inner = new QLineEdit(group);
        TLay::Row({first, second, TLay::Group(group, TLay::Column({inner})), TLay::Stretch()}).Into(&top);
        top.resize(600, 80);
        top.show();
        QApplication::processEvents();
        const bool rtl = dir == Qt::RightToLeft;
        EXPECT_EQ(first->x() > second->x(), rtl);
        EXPECT_EQ(second->x() > group->x(), rtl);
        // The stretch takes the far side: the first box touches the leading edge.
        const int gap = rtl ? top.width() - first->geometry().right() - 1 : first->x();
        EXPECT_EQ(gap, top.layout()->contentsMargins().left());
    }
}

// An empty group keeps its frame and a layout of its own (a window may fill it
// later), so it takes only its margins' room; an empty row adds nothing.
TEST(Lay, AnEmptyGroupIsAFrameWithItsMarginsOnly)
{
    QWidget top;
    auto* frame = new QFrame(&top);
    auto* after = new QLineEdit(&top);
    QLayout* root = TLay::Column({TLay::Group(frame, TLay::Column({}).Margins(3, 4, 5, 6)), TLay::Row({}), after})
                        .Margins(0)
                        .Into(&top);
    ASSERT_NE(frame->layout(), nullptr);
    EXPECT_EQ(frame->layout()->count(), 0);
    EXPECT_EQ(frame->layout()->sizeHint(), QSize(8, 10));
    EXPECT_EQ(root->count(), 3);
    EXPECT_EQ(root->itemAt(1)->layout()->count(), 0);
    EXPECT_EQ(root->itemAt(1)->sizeHint(), QSize(0, 0));
}

} // namespace Form_Rows_test
