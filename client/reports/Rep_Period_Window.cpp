#include "Rep_Period_Window.h"

#include "Client_Main_Form.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Routines.h"
#include "Rep_DateBox.h"
#include "T11_Dates.h"
#include "T11_Controls_Labels.h"
#include "T11_Gui.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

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

QGridLayout* TRepPeriodWindow::MakeGrid(int Margin, int RowSpacing)
{
    m_margin = Margin;
    auto* grid = new QGridLayout;
    grid->setContentsMargins(Margin, Margin, Margin, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(RowSpacing);
    return grid;
}

void TRepPeriodWindow::AddPeriodRow(QGridLayout* Grid, int Row)
{
    Grid->addWidget(Label(QStringLiteral("من تاريخ :"), QStringLiteral("From Date :")), Row, 0);
    Grid->addWidget(FromDate, Row, 1);
    Grid->addWidget(Label(QStringLiteral("الى تاريخ :"), QStringLiteral("To Date :")), Row, 2);
    Grid->addWidget(ToDate, Row, 3);
}

void TRepPeriodWindow::AddButtons(QGridLayout* Grid, QSize Size)
{
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new Tx11BitBtn(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(m_margin, 4, m_margin, m_margin);
    buttons->addStretch(1);
    for (Tx11BitBtn* b : {btnOk, btnCancel}) {
        b->setMinimumWidth(90);
        buttons->addWidget(b);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(Grid);
    outer->addStretch(1);
    outer->addLayout(buttons);
    setFixedSize(Size);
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
    return line + QStringLiteral(" - ") + ToWords + (ToDate->IsEmpty() ? RepTodayShortText() : shown(ToDate));
}

void TRepPeriodWindow::Open(const QString& Screen, const QString& Name, const std::function<QWidget*()>& Make)
{
    if (!HasPrivilege(Screen, QStringLiteral("Open")))
        return;
    if (BringFormToFront(Name))
        return;
    ShowMDIChild(Make());
}

void TRepPeriodWindow::CheckDates()
{
    FromDate->Check();
    ToDate->Check();
}
