// The board's hover panel: the tile under the mouse drawn large with what the
// board knows of the vehicle (status lines, rates or the running contract's
// amounts, owner), beside the tile and inside the board.
#include "Master_Layout.h"

#include "Amount_Decimals.h"
#include "Master_Layout_Geometry.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QBoxLayout>

namespace Master_Layout {

// A caption and a value on one line of the hover panel.
Tx11Label* ValueRow(QWidget* parent, QBoxLayout* into, const char* titleA, const char* titleE, const char* valueName,
                    int height)
{
    // Builds one line of an info block and returns only the value label, which the caller keeps
    // for FillHint to write into. The title's text is set here once, and ClearHint leaves it
    // alone.
    auto* row = new QWidget(parent);
    row->setFixedHeight(height);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(6, 0, 6, 0);
    auto* title = new Tx11Label(row);
    title->set_Captions(QString::fromUtf8(titleA), QString::fromUtf8(titleE));
    title->set_Transparent(true);
    title->set_FontColor(QColor(0x40, 0x40, 0x40));
    auto* value = new Tx11Label(row);
    value->setObjectName(QString::fromLatin1(valueName));
    value->set_Transparent(true);
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
    value->set_Alignment(Qt::AlignRight | Qt::AlignAbsolute);
    // AlignAbsolute keeps Qt from mirroring the alignment, while the row's layout does swap title
    // and value in a right-to-left interface. The side is therefore switched by hand, so that the
    // value still sits at the outer edge of the row.
    if (QApplication::layoutDirection() == Qt::RightToLeft)
        value->set_Alignment(Qt::AlignLeft | Qt::AlignAbsolute);
    h->addWidget(title, 1);
    h->addWidget(value, 1);
    into->addWidget(row);
    return value;
}

// One of the panel's two blocks (the vehicle's rates, the rent's amounts): a
// fixed height, a title bar, and the layout its value rows go into (Rows).
Tx11Panel* InfoPanel(QWidget* parent, const char* name, int height, const char* titleA, const char* titleE,
                     int titleHeight, QVBoxLayout*& Rows)
{
    auto* panel = new Tx11Panel(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFixedHeight(height);
    panel->set_ShowCaption(false);
    panel->set_Color(QColor(0xe6, 0xf0, 0xfa));
    // Rows is handed back through the reference, and the title bar goes in first, so every row the
    // caller adds lands below it.
    Rows = new QVBoxLayout(panel);
    Rows->setContentsMargins(0, 0, 0, 0);
    Rows->setSpacing(0);
    auto* title = new Tx11Label(panel);
    title->set_Captions(QString::fromUtf8(titleA), QString::fromUtf8(titleE));
    title->setFixedHeight(titleHeight);
    title->set_Alignment(Qt::AlignHCenter);
    title->set_Color(QColor(0x2b, 0x4f, 0x81));
    title->set_FontColor(Qt::white);
    Rows->addWidget(title);
    return panel;
}

} // namespace Master_Layout

// Creates the panel's widgets from top to bottom and, last, m_hintTile, which tileMouseMove and
// ShowVehicleHint dereference without a test. It must therefore run before the mouse can reach a
// tile.
void TMasterLayout::buildHintPanel()
{
    using namespace Master_Layout;
    HinTx11Panel = new Tx11Panel(this);
    HinTx11Panel->setObjectName(QStringLiteral("HinTx11Panel"));
    // The width is final; the height only holds until the first FillHint, which sets one to suit
    // the vehicle.
    HinTx11Panel->setFixedSize(HintWidth, 478);
    HinTx11Panel->set_GradFill(true);
    HinTx11Panel->set_ColorFrom(QColor(0xff, 0xfb, 0xe8));
    HinTx11Panel->set_ColorTo(QColor(0xf3, 0xe7, 0xc0));
    // Without tracking, Qt reports moves only while a button is held, and eventFilter would not
    // hear the pointer enter the panel.
    HinTx11Panel->setMouseTracking(true);
    HinTx11Panel->set_ShowCaption(false);
    auto* v = new QVBoxLayout(HinTx11Panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // An empty strip that keeps room for the enlarged tile, which is a free child of the panel and
    // not part of the layout.
    auto* tileArea = new QWidget(HinTx11Panel);
    tileArea->setFixedHeight(88);
    v->addWidget(tileArea);
    // Pointers to the members, so that the loop can create the labels and store them; the order
    // here gives both the object names and the order on screen.
    Tx11Label** lines[] = {&lblStatusText1, &lblStatusText2, &lblStatusText3, &lblStatusText4};
    int n = 1;
    for (Tx11Label** l : lines) {
        *l = new Tx11Label(HinTx11Panel);
        (*l)->setObjectName(QStringLiteral("lblStatusText%1").arg(n++));
        (*l)->setFixedHeight(24);
        (*l)->set_Transparent(true);
        (*l)->set_Alignment(Qt::AlignHCenter);
        QFont f = (*l)->font();
        f.setBold(true);
        (*l)->setFont(f);
        v->addWidget(*l);
    }

    // The title bar and four rows fill the block exactly: 26 + 4 × 34 = 162. FillHint subtracts
    // the same 162, so another row means changing both.
    QVBoxLayout* uv = nullptr;
    UniTx11Panel = InfoPanel(HinTx11Panel, "UniTx11Panel", 162, "بيانات السيارة", "Vehicle Info.", 26, uv);
    lblVehicleTitle = ValueRow(UniTx11Panel, uv, "النوع", "Model", "lblVehicleTitle", 34);
    lblYearlyRate = ValueRow(UniTx11Panel, uv, "مبلغ الـتأجير السنوي", "Yearly Rate", "lblYearlyRate", 34);
    lblDailyRate = ValueRow(UniTx11Panel, uv, "مبلغ التأجير اليومي", "Daily Rate", "lblDailyRate", 34);
    lblMonthlyRate = ValueRow(UniTx11Panel, uv, "مبلغ التأجير الشهري", "Monthly Rate", "lblMonthlyRate", 34);
    v->addWidget(UniTx11Panel);

    // Here 20 + 6 × 15 = 110, again the figure FillHint uses.
    QVBoxLayout* rv = nullptr;
    RenTx11Panel = InfoPanel(HinTx11Panel, "RenTx11Panel", 110, "بيانات التأجير", "Rent Information", 20, rv);
    lblRent = ValueRow(RenTx11Panel, rv, "تكلفة الإيجار", "Rent Cost", "lblRent", 15);
    lblDamages = ValueRow(RenTx11Panel, rv, "تلفيات", "Damages", "lblDamages", 15);
    lblDisc = ValueRow(RenTx11Panel, rv, "خصم", "Discount", "lblDisc", 15);
    lblTotal = ValueRow(RenTx11Panel, rv, "الإجمالى", "Total", "lblTotal", 15);
    lblCredits = ValueRow(RenTx11Panel, rv, "المسدد", "Credits", "lblCredits", 15);
    lblDues = ValueRow(RenTx11Panel, rv, "المتبقى", "Dues", "lblDues", 15);
    v->addWidget(RenTx11Panel);

    lblOwner = new Tx11Label(HinTx11Panel);
    lblOwner->setObjectName(QStringLiteral("lblOwner"));
    lblOwner->setFixedHeight(24);
    lblOwner->set_Transparent(true);
    lblOwner->set_Alignment(Qt::AlignHCenter);
    v->addWidget(lblOwner);
    // Takes up any slack at the bottom, so the parts above keep their heights and stay together.
    v->addStretch(1);

    // The panel answers the mouse as a whole: moving onto it hides it.
    for (QWidget* w : HinTx11Panel->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    HinTx11Panel->installEventFilter(this);
    // Made after the loop above, so the tile and its label need the mouse attribute set
    // separately. RoundHalf(217) is 108 (108.5 goes to the even number), which gives 84 here.
    m_hintTile = new TVehicle(HinTx11Panel, 2, RoundHalf(HintWidth) - 24, -1);
    m_hintTile->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hintTile->Label()->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hintTile->setCursor(Qt::ArrowCursor);
}


void TMasterLayout::InitHint()
{
    ClearHint();
    HinTx11Panel->hide();
}

// Empties the texts in both languages but leaves visibility and height as they are; the next
// FillHint sets those.
void TMasterLayout::ClearHint()
{
    for (Tx11Label* l : {lblOwner, lblVehicleTitle, lblDailyRate, lblMonthlyRate, lblYearlyRate, lblStatusText1,
                         lblStatusText2, lblStatusText3, lblStatusText4, lblRent, lblDamages, lblDisc, lblTotal,
                         lblCredits, lblDues})
        l->set_Captions(QString(), QString());
}

// Reads everything from m_hintTile, so the vehicle must have been assigned to it first.
void TMasterLayout::FillHint()
{
    const TVehicle& v = *m_hintTile;
    const auto& s = v.StaticInfoRec;
    const auto& r = v.StatusInfoRec;
    const TContract& c = v.Contract;
    lblOwner->set_Captions(s.Owner_Name_A, s.Owner_Name_E);
    lblVehicleTitle->set_Captions(s.Title_a, s.Title_e);
    using Amounts::AmountText;
    lblDailyRate->set_Captions(AmountText(s.DayRate), AmountText(s.DayRate));
    lblMonthlyRate->set_Captions(AmountText(s.MonthRate), AmountText(s.MonthRate));
    lblYearlyRate->set_Captions(AmountText(s.YearRate), AmountText(s.YearRate));
    lblStatusText1->set_Captions(r.Status_Hint_1_a, r.Status_Hint_1_e);
    lblStatusText2->set_Captions(r.Status_Hint_2_a, r.Status_Hint_2_e);
    lblStatusText3->set_Captions(r.Status_Hint_3_a, r.Status_Hint_3_e);
    lblStatusText4->set_Captions(r.Status_Hint_4_a, r.Status_Hint_4_e);
    const std::pair<Tx11Label*, Currency> amounts[] = {{lblRent, c.RentCost},   {lblDamages, c.DamagesCost},
                                                       {lblDisc, c.DiscountAmount}, {lblTotal, c.TotalCost},
                                                       {lblCredits, c.Credits}, {lblDues, c.Dues}};
    for (const auto& [label, amount] : amounts)
        label->set_Captions(AmountText(amount), AmountText(amount));

    // Starts from the height with every part shown, 88 + 4 × 24 + 162 + 110 + 24 = 480, and takes
    // off each hidden part. A rented vehicle with an owner and two status lines gets 480 - 162 -
    // 48 = 270.
    int h = 480;
    const QString owner = BiText(s.Owner_Name_A, s.Owner_Name_E);
    lblOwner->setVisible(!owner.isEmpty());
    if (owner.isEmpty())
        h -= 24;
    // Exactly one of the two blocks is shown: the rent's amounts for statuses 3 and 4, the
    // vehicle's rates for the rest.
    const bool rented = r.ActualStatus_ID == 3 || r.ActualStatus_ID == 4;
    RenTx11Panel->setVisible(rented);
    UniTx11Panel->setVisible(!rented);
    h -= rented ? 162 : 110;
    const std::pair<Tx11Label*, QString> lines[] = {{lblStatusText1, r.Status_Hint_1_a},
                                                    {lblStatusText2, r.Status_Hint_2_a},
                                                    {lblStatusText3, r.Status_Hint_3_a},
                                                    {lblStatusText4, r.Status_Hint_4_a}};
    for (const auto& [label, textA] : lines) {
        label->setVisible(!textA.isEmpty());
        if (textA.isEmpty())
            h -= 24;
    }
    HinTx11Panel->setFixedHeight(h);
}

void TMasterLayout::PositionHint()
{
    using namespace Master_Layout;
    // HideVehicleHint parks the hover frame at -100, so the panel then stands beside the selection
    // frame, as after a drag.
    const TBoardFrame* frame = (Box->x() == -100 || Box->y() == -100) ? Box1 : Box;
    // Opens towards the middle of the board: with a width of 1000, a frame at 300 puts the panel
    // at 300 + 56 = 356, one at 700 puts it at 700 - 217 = 483.
    const int left = frame->x() < RoundHalf(width()) ? frame->x() + frame->width() : frame->x() - HinTx11Panel->width();
    // Measured against the visible height, since the board itself can reach further down to its
    // lowest tile.
    const int top = frame->y() < RoundHalf(boardArea().ClientHeight) ? frame->y() + frame->height()
                                                                      : frame->y() - HinTx11Panel->height();
    HinTx11Panel->move(left, top);
    HinTx11Panel->raise();
}

void TMasterLayout::ShowVehicleHint(TVehicle* Tile, bool Force)
{
    // While a menu is open (the tile menu hides the panel as it opens) the mouse events that still
    // reach the tile under the pointer must not bring the panel back over the menu.
    if (!Tile || QApplication::activePopupWidget())
        return;
    bool deleted = false;
    // Runs on every call, even when the panel already shows this vehicle.
    Tile->ReloadUnlessDeleted(deleted);
    if (deleted) {
        // Hidden before the message, and the tile is then removed from the board only, with no
        // question asked. Tile must not be used after DeleteVehicle.
        HinTx11Panel->hide();
        ShowMsg(Fx->GetStr(1));
        DeleteVehicle(Tile->Item_id, false, false);
        HideVehicleHint();
        return;
    }
    if (m_hintTile->Item_id != Tile->Item_id || Force) {
        m_hintTile->Assign(Tile);
        PositionHint();
        HinTx11Panel->show();
        FillHint();
        m_hintTile->Redraw();
    }
    // FillHint may have changed the height, and a panel opening upwards is placed by its height,
    // so it is positioned again.
    PositionHint();
}

void TMasterLayout::HideVehicleHint()
{
    // Parking the frame off the board is also the sign PositionHint tests for; the selection frame
    // stays where it is.
    Box->move(-100, -100);
    // Mouse moves over the empty board call this repeatedly, so the clearing and redrawing are
    // done only when the panel is showing.
    if (HinTx11Panel->isVisible()) {
        m_hintTile->Assign(nullptr);
        ClearHint();
        m_hintTile->Redraw();
        HinTx11Panel->hide();
    }
}
