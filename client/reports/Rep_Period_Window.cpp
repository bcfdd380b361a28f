/*
 * Gives the period criteria windows their shared frame: form behaviour, the two date boxes, the
 * grid with its buttons and the period text for the report. A derived window first makes its boxes
 * with MakeDateBoxes, then passes PeriodCells among its criteria to LayOut, which creates the
 * buttons; before those calls the pointers are null. PeriodLine and CheckDates read the same two
 * boxes and so need them made.
 */
#include "Rep_Period_Window.h"

#include "Client_Main_Form.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Routines.h"
#include "Rep_DateBox.h"
#include "T11_Dates.h"
#include "T11_Controls_Labels.h"
#include "T11_Gui.h"


TRepPeriodWindow::TRepPeriodWindow(const QString& Name, const QString& CaptionA, const QString& CaptionE,
                                   QWidget* parent)
    : QWidget(parent)
{
    setObjectName(Name);
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoAutoFree;
    Fx->set_Captions(CaptionA, CaptionE);
}

TRepPeriodWindow::~TRepPeriodWindow() = default;

Tx11Label* TRepPeriodWindow::Label(const QString& CaptionA, const QString& CaptionE)
{
    auto* l = new Tx11Label(this);
    l->set_Captions(CaptionA, CaptionE);
    return l;
}

void TRepPeriodWindow::MakeDateBoxes(const QString& AllowedTyped, bool Picked)
{
    const TRepDateBox::TypedDates typed = Picked ? TRepDateBox::TypedDates::Picked : TRepDateBox::TypedDates::Taken;
    FromDate = new TRepDateBox(AllowedTyped, typed, this);
    FromDate->setObjectName(QStringLiteral("FromDate"));
    ToDate = new TRepDateBox(AllowedTyped, typed, this);
    ToDate->setObjectName(QStringLiteral("ToDate"));
}

std::vector<TLay> TRepPeriodWindow::PeriodCells()
{
    // Fills one grid line: label, box, label, box. FromDate and ToDate must exist by now, since
    // their pointers go into the cells as they stand.
    return {Label(QStringLiteral("من تاريخ :"), QStringLiteral("From Date :")), FromDate,
            Label(QStringLiteral("الى تاريخ :"), QStringLiteral("To Date :")), ToDate};
}

void TRepPeriodWindow::LayOut(std::vector<TLay> Criteria, int Margin, int RowSpacing, QSize Size)
{
    TLay::Column({
        TLay::Grid(4, std::move(Criteria))
            .Margins(Margin, Margin, Margin, 4)
            .Spacing(8, RowSpacing)
            .ColumnStretch({0, 1, 0, 1}),
        TLay::Stretch(),
        TLay::Row({
            TLay::Stretch(),
            TMake(btnOk, QStringLiteral("موافق"), QStringLiteral("Ok"), this).Name(QStringLiteral("btnOk")).MinWidth(90),
            TMake(btnCancel, QStringLiteral("إهمال"), QStringLiteral("Cancel"), this)
                .Name(QStringLiteral("btnCancel"))
                .MinWidth(90),
        }).Margins(Margin, 4, Margin, Margin),
    }).Margins(0).Into(this);
    setFixedSize(Size);
    // btnCancel is null until the layout above has made it. OK gets no handler here, so a derived
    // window can connect its own only after LayOut.
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { Fx->Close(); });
}

QString TRepPeriodWindow::PeriodLine(const QString& FromWords, const QString& ToWords) const
{
    const auto shown = [this](const TRepDateBox* Box) {
        const int date = RepBoxTextToDate(Box->text());
        return DateText ? DateText(date) : DateIntToDMYText(date);
    };
    QString line;
    if (!FromDate->IsEmpty())
        line = FromWords + shown(FromDate);
    // With no start date the line begins with " - " and holds only the end. An empty end box is
    // never converted, as today's text replaces it.
    return line + QStringLiteral(" - ") + ToWords + (ToDate->IsEmpty() ? RepTodayShortText() : shown(ToDate));
}

void TRepPeriodWindow::Open(const QString& Screen, const QString& Name, const std::function<QWidget*()>& Make)
{
    if (!HasPrivilege(Screen, QStringLiteral("Open")))
        return;
    // Make runs only past both checks, so neither a refused user nor a second call builds a
    // window.
    if (BringFormToFront(Name))
        return;
    ShowMDIChild(Make());
}

void TRepPeriodWindow::CheckDates()
{
    FromDate->Check();
    ToDate->Check();
}
