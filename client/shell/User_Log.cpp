#include "User_Log.h"

#include "Common_Types_Reports.h"
#include "Common_Types_Rights.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "Report.h"
#include "ReportClientDataSet.h"
#include "ReportPreview.h"
#include "ReportTemplate.h"
#include "Small_Dialogs.h"
#include "T11_Dates.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"
#include "T11_dbGrid.h"

#include <QApplication>
#include <QDate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

TUserLog::TUserLog(int UserID, QWidget* parent)
    : TModalForm(parent)
    , UserID(UserID)
{
    setObjectName(QStringLiteral("UserLog"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoAutoCenter | FoSavePosition | FoSaveSize;
    Fx->set_Captions(QStringLiteral("سجل مستخدم"), QStringLiteral("User Log"));

    DB = new ClientDataSet(this);
    DB->setObjectName(QStringLiteral("DB"));
    DB->afterOpen = [](ClientDataSet& d) {
        if (Field* f = d.findField(QStringLiteral("Log_date")))
            f->setDisplayFormat(QStringLiteral("####-##-##"));
    };
    ds = new DataSource(DB, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 8);
    outer->setSpacing(6);
    TitlePanel = CreateTitlePanel(this, QStringLiteral("سجل مستخدم"), QStringLiteral("User Log"));
    outer->addWidget(TitlePanel);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(8, 0, 8, 0);
    auto* lUser = new Tx11Label(QStringLiteral("اسم المستخدم : "), QStringLiteral("User Name :"), this);
    lUser->set_Transparent(true);
    xUser_name = new Tx11dbText(this);
    xUser_name->setObjectName(QStringLiteral("xUser_name"));
    xUser_name->set_DataSource(ds);
    xUser_name->set_DataFields(QStringLiteral("User_name"), QStringLiteral("User_name"));
    xUser_name->set_Transparent(true);
    {
        QFont f = xUser_name->font();
        f.setBold(true);
        xUser_name->setFont(f);
    }
    top->addWidget(lUser);
    top->addWidget(xUser_name, 1);
    outer->addLayout(top);

    auto* period = new QHBoxLayout;
    period->setContentsMargins(8, 0, 8, 0);
    auto dateEdit = [this](const char* name) {
        auto* e = new Tx11EditButton(this);
        e->setObjectName(QString::fromLatin1(name));
        e->set_Readonly(true);
        e->setFixedWidth(130);
        e->installEventFilter(this);
        return e;
    };
    xDateFrom = dateEdit("xDateFrom");
    xDateTo = dateEdit("xDateTo");
    xDateFrom->OnButtonClick = [this](Tx11EditButton*) { PickDateFrom(); };
    xDateTo->OnButtonClick = [this](Tx11EditButton*) { PickDateTo(); };
    auto* lFrom = new Tx11Label(QStringLiteral("من :"), QStringLiteral("From"), this);
    auto* lTo = new Tx11Label(QStringLiteral("إلى"), QStringLiteral("To"), this);
    for (Tx11Label* l : {lFrom, lTo})
        l->set_Transparent(true);
    btnSearch = new Tx11SpeedButton(QStringLiteral("بحث"), QStringLiteral("Search"), this);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->set_Hints(QStringLiteral("بحث فى فترة زمنية محددة"), QStringLiteral("Search in specific period "));
    period->addWidget(lFrom);
    period->addWidget(xDateFrom);
    period->addSpacing(10);
    period->addWidget(lTo);
    period->addWidget(xDateTo);
    period->addSpacing(10);
    period->addWidget(btnSearch);
    period->addStretch(1);
    outer->addLayout(period);

    G = new Tx11dbGrid(this);
    G->setObjectName(QStringLiteral("G"));
    G->set_DataSource(ds);
    G->AddColumn(QStringLiteral("Log_date"), QStringLiteral("Log_date"), QStringLiteral("التاريخ"), QStringLiteral("Date"), 100);
    G->AddColumn(QStringLiteral("Log_time"), QStringLiteral("Log_time"), QStringLiteral("الوقت"), QStringLiteral("Time"), 70);
    G->AddColumn(QStringLiteral("OP_Remarks"), QStringLiteral("OP_Remarks"), QStringLiteral("ملحوظة"), QStringLiteral("Remark"))
        ->set_AutoSize(true);
    G->AddColumn(QStringLiteral("User_id"), QStringLiteral("User_id"), QStringLiteral("#"), QStringLiteral("#"))->set_Visible(false);
    G->set_ReadOnly(true);
    G->set_Options(G->Options() | dgRowSelect);
    G->set_RowBiColor(true);
    G->setMinimumSize(560, 320);
    outer->addWidget(G, 1);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 8, 0);
    btnClearLog = new Tx11SpeedButton(QStringLiteral("حذف سجل مستخدم"), QStringLiteral("Clear Log"), this);
    btnClearLog->setObjectName(QStringLiteral("btnClearLog"));
    btnPRint = new Tx11SpeedButton(QStringLiteral("طباعة"), QStringLiteral("Print"), this);
    btnPRint->setObjectName(QStringLiteral("btnPRint"));
    btnOk = new Tx11SpeedButton(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->set_HotKey(VK::Return);
    for (Tx11SpeedButton* b : {btnClearLog, btnPRint, btnOk})
        b->setMinimumWidth(90);
    bar->addWidget(btnClearLog);
    bar->addWidget(btnPRint);
    bar->addStretch(1);
    bar->addWidget(btnOk);
    outer->addLayout(bar);

    connect(btnSearch, &QAbstractButton::clicked, this, guardedSlot([this] { Search(); }));
    connect(btnClearLog, &QAbstractButton::clicked, this, guardedSlot([this] { ClearLog(); }));
    connect(btnPRint, &QAbstractButton::clicked, this, guardedSlot([this] { Print(); }));
    connect(btnOk, &QAbstractButton::clicked, this, [this] {
        DB->close();
        done(mrOk);
    });
    CloseOnEscape(Fx, this);
    Fx->BeforeOpen = [this](QObject*, bool&) {
        setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        // No period yet: the first search lists every entry of the user.
        guarded([this] { Search(); });
    };
    Fx->Loaded();
}

QString TUserLog::SearchSQL(int UserID, int DateFrom, bool FromSet, int DateTo, bool ToSet)
{
    QString sql = QStringLiteral(
                      "Select [secLog].[Log_date] , [secLog].[Log_time] , [secLog].[User_id] ,  [secLog].[OP_Remarks] , "
                      "[secLog].[Sec_ID]  ,[secUsers].[User_name]  From [secLog] inner join secUsers on  ( "
                      "SecLog.User_Id=secUsers.User_ID)")
                  + QStringLiteral(" Where ") + QStringLiteral("([secLog].[User_id] =%1)").arg(UserID);
    // Both bounds of a period apply.
    if (FromSet)
        sql += QStringLiteral("and ([secLog].[Log_Date] >=%1)").arg(DateFrom);
    if (ToSet)
        sql += QStringLiteral("and ([secLog].[Log_Date] <=%1)").arg(DateTo);
    return sql;
}

void TUserLog::Search()
{
    DB->close();
    OpenQuery(*DB, QStringLiteral("GeneralSearch"),
              SearchSQL(UserID, DateFrom, !xDateFrom->IsEmpty(), DateTo, !xDateTo->IsEmpty()));
}

bool TUserLog::PickBound(int& Date, Tx11EditButton* Edit)
{
    // The calendar starts on the bound (today when there is none); a cancelled
    // calendar leaves the bound and its edit as they were.
    int date = Date > 0 ? Date : DateToInt(QDate::currentDate());
    if (!PickDate(date, false))
        return false;
    Date = date;
    Edit->setText(QString::number(date));
    return true;
}

void TUserLog::PickDateFrom()
{
    PickBound(DateFrom, xDateFrom);
}

void TUserLog::PickDateTo()
{
    PickBound(DateTo, xDateTo);
}

void TUserLog::ClearLog()
{
    if (!HasPrivilege(QStringLiteral("User_Log"), QStringLiteral("Delete")))
        ShowErrorAndAbort(ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                                          QStringLiteral("You do not have permission to do this task")));
    int from = 0, to = 0;
    if (!AskForRange(from, to))
        return;
    DateFrom = from;
    DateTo = to;
    xDateFrom->setText(QString::number(from));
    xDateTo->setText(QString::number(to));
    if (!SecurityClient().CLearUserLog(UserID, from, to))
        ShowError(ArabicOrEnglish(QStringLiteral("لم يمكن حذف سجل المستخدم."), QStringLiteral("The user log could not be cleared.")));
    // The list shows what the period holds now.
    Search();
}

QString TUserLog::TemplateFile()
{
    return ReportTemplatePath((ApplicationIsRightToLeft() ? QString() : QStringLiteral("e")) + QStringLiteral("UserLog")
                              + QLatin1String(report::TemplateExtension));
}

report::PreparedReport TUserLog::PrepareReport()
{
    report::Report rep;
    rep.loadTemplate(TemplateFile());
    report::ClientDataSetView view(*DB);
    rep.setDataSet(QStringLiteral("DB"), &view);
    return rep.prepare();
}

void TUserLog::Print()
{
    // The grid stays still while the report reads the rows.
    DB->disableControls();
    report::PreparedReport pages;
    try {
        pages = PrepareReport();
    } catch (...) {
        DB->enableControls();
        throw;  // a missing or broken template is said, not swallowed
    }
    DB->enableControls();
    report::showPreview(pages, this);
}

bool TUserLog::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == xDateFrom || watched == xDateTo) && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace) {
        // Backspace takes the bound away.
        auto* edit = static_cast<Tx11EditButton*>(watched);
        edit->clear();
        (edit == xDateFrom ? DateFrom : DateTo) = 0;
        return true;
    }
    return TModalForm::eventFilter(watched, event);
}

void ShowUserLog(int UserID)
{
    if (!HasPrivilege(QStringLiteral("User_Log"), QStringLiteral("Open")))
        return;
    TUserLog dialog(UserID, QApplication::activeWindow());
    dialog.RunModal();
}
