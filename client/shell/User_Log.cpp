/*
 * Shows one user's secLog entries in a modal dialog, narrows them to a period, clears a period on
 * the server and prints what is listed. ShowUserLog checks the right and runs the dialog; the
 * constructor builds the controls and has the first Search run as the form opens. Search fills DB,
 * and the grid, the user name and the report all read that one dataset. A bound lives in two
 * places, its integer and its edit: the edit's text decides whether it applies, the integer gives
 * its value, so code that changes one must change the other.
 */
#include "User_Log.h"

#include "Common_Types_Reports.h"
#include "Common_Types_Rights.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "Form_Rows.h"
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
#include <QKeyEvent>

// DB and ds are made before the layout because the name text and the grid bind to ds while they
// are built. The handlers come after the layout, which fills the button and edit pointers they
// use, and Fx->Loaded() comes last, when BeforeOpen is set.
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
    // Set before the first Search, so that the first opening is formatted too. A result without
    // Log_date is left alone.
    DB->afterOpen = [](ClientDataSet& d) {
        if (Field* f = d.findField(QStringLiteral("Log_date")))
            f->setDisplayFormat(QStringLiteral("####-##-##"));
    };
    ds = new DataSource(DB, this);

    // The edits are read-only, so a date gets in through the calendar or ClearLog and not by
    // typing. The event filter is what lets Backspace empty them.
    auto dateEdit = [this](const char* name) {
        auto* e = new Tx11EditButton(this);
        e->setObjectName(QString::fromLatin1(name));
        e->set_Readonly(true);
        e->setFixedWidth(130);
        e->installEventFilter(this);
        return e;
    };
    const auto caption = [this](const QString& A, const QString& E) {
        return TMake<Tx11Label>::New(A, E, this).Transparent();
    };
    // The pointer is passed by reference, so the member is filled while the layout is being built
    // and the connect calls below can use it.
    const auto button = [this](Tx11SpeedButton*& out, const char* name, const QString& a, const QString& e) {
        return TMake(out, a, e, this).Name(QString::fromLatin1(name));
    };
    TLay::Column({
        TitlePanel = CreateTitlePanel(this, QStringLiteral("سجل مستخدم"), QStringLiteral("User Log")),
        TLay::Row({
            caption(QStringLiteral("اسم المستخدم : "), QStringLiteral("User Name :")),
            TMake(xUser_name, this)
                .Name(QStringLiteral("xUser_name"))
                .Fields(ds, QStringLiteral("User_name"), QStringLiteral("User_name"))
                .Transparent()
                .Bold()
                .Grow(1),
        }).Margins(8, 0, 8, 0),
        TLay::Row({
            caption(QStringLiteral("من :"), QStringLiteral("From")),
            xDateFrom = dateEdit("xDateFrom"),
            TLay::Space(10),
            caption(QStringLiteral("إلى"), QStringLiteral("To")),
            xDateTo = dateEdit("xDateTo"),
            TLay::Space(10),
            button(btnSearch, "btnSearch", QStringLiteral("بحث"), QStringLiteral("Search")).With([](Tx11SpeedButton* b) {
                b->set_Hints(QStringLiteral("بحث فى فترة زمنية محددة"), QStringLiteral("Search in specific period "));
            }),
            TLay::Stretch(),
        }).Margins(8, 0, 8, 0),
        TMake(G, this)
            .Name(QStringLiteral("G"))
            .Source(ds)
            .Columns({{"Log_date", "Log_date", "التاريخ", "Date", 100}, {"Log_time", "Log_time", "الوقت", "Time", 70}})
            .With([](Tx11dbGrid* g) {
                g->AddColumn(QStringLiteral("OP_Remarks"), QStringLiteral("OP_Remarks"), QStringLiteral("ملحوظة"),
                             QStringLiteral("Remark"))
                    ->set_AutoSize(true);
                // The query filters on one user, so this column would show the same number in each
                // row; it stays hidden.
                g->AddColumn(QStringLiteral("User_id"), QStringLiteral("User_id"), QStringLiteral("#"), QStringLiteral("#"))
                    ->set_Visible(false);
                g->set_ReadOnly(true);
                // Adds row selection to the options the grid already has instead of replacing
                // them.
                g->set_Options(g->Options() | dgRowSelect);
                g->set_RowBiColor(true);
            })
            .MinSize(560, 320)
            .Grow(1),
        TLay::Row({
            button(btnClearLog, "btnClearLog", QStringLiteral("حذف سجل مستخدم"), QStringLiteral("Clear Log")).MinWidth(90),
            button(btnPRint, "btnPRint", QStringLiteral("طباعة"), QStringLiteral("Print")).MinWidth(90),
            TLay::Stretch(),
            button(btnOk, "btnOk", QStringLiteral("موافق"), QStringLiteral("Ok")).HotKey(VK::Return).MinWidth(90),
        }).Margins(8, 0, 8, 0),
    }).Margins(1, 1, 1, 8).Spacing(6).Into(this);
    xDateFrom->OnButtonClick = [this](Tx11EditButton*) { PickDateFrom(); };
    xDateTo->OnButtonClick = [this](Tx11EditButton*) { PickDateTo(); };

    // Print rethrows template errors, and Qt does not support an exception leaving a slot, so
    // these handlers go through guardedSlot.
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

// Builds the text from integers, so nothing needs quoting. User 5 with both bounds of March 2024
// ends in "([secLog].[User_id] =5)and ([secLog].[Log_Date] >=20240301)and ([secLog].[Log_Date]
// <=20240331)"; both ends are included. The inner join supplies User_name, so a user without
// entries gets no row and no name either.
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
    // The flags come from the edits' text and not from the integers: with both edits empty the
    // whole log of the user is listed.
    OpenQuery(*DB, QStringLiteral("GeneralSearch"),
              SearchSQL(UserID, DateFrom, !xDateFrom->IsEmpty(), DateTo, !xDateTo->IsEmpty()));
}

// Works on a copy, so a cancelled calendar cannot touch the bound. Picking does not search; the
// list follows at the next Search.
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
    // The deletion below relies on this call not returning when the right is missing.
    if (!HasPrivilege(QStringLiteral("User_Log"), QStringLiteral("Delete")))
        ShowErrorAndAbort(ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                                          QStringLiteral("You do not have permission to do this task")));
    int from = 0, to = 0;
    // A cancelled question ends here, with the period, the list and the server's log unchanged.
    if (!AskForRange(from, to))
        return;
    // The cleared period also becomes the search period, in integers and edits alike, so the
    // Search at the end lists exactly that period.
    DateFrom = from;
    DateTo = to;
    xDateFrom->setText(QString::number(from));
    xDateTo->setText(QString::number(to));
    // A False answer is reported and the list is still read again, so it shows what the server
    // really holds.
    if (!SecurityClient().CLearUserLog(UserID, from, to))
        ShowError(ArabicOrEnglish(QStringLiteral("لم يمكن حذف سجل المستخدم."), QStringLiteral("The user log could not be cleared.")));
    // The list shows what the period holds now.
    Search();
}

QString TUserLog::TemplateFile()
{
    // The language is read on each call, so a print follows the language in use at that moment.
    return ReportTemplatePath((ApplicationIsRightToLeft() ? QString() : QStringLiteral("e")) + QStringLiteral("UserLog")
                              + QLatin1String(report::TemplateExtension));
}

report::PreparedReport TUserLog::PrepareReport()
{
    report::Report rep;
    rep.loadTemplate(TemplateFile());
    // The report gets the view by address, so the view has to live until prepare() is done. It
    // reads the rows DB holds now: a period picked but not yet searched does not change the print.
    report::ClientDataSetView view(*DB);
    rep.setDataSet(QStringLiteral("DB"), &view);
    return rep.prepare();
}

void TUserLog::Print()
{
    // The grid stays still while the report reads the rows.
    DB->disableControls();
    // Declared outside the try block so that the pages outlive it and reach the preview.
    report::PreparedReport pages;
    try {
        pages = PrepareReport();
    } catch (...) {
        DB->enableControls();
        throw;  // a missing or broken template is said, not swallowed
    }
    // Each path enables the controls once for the one disableControls above, and before the
    // preview opens, so the grid is live behind it.
    DB->enableControls();
    report::showPreview(pages, this);
}

bool TUserLog::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == xDateFrom || watched == xDateTo) && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace) {
        // Backspace takes the bound away.
        auto* edit = static_cast<Tx11EditButton*>(watched);
        // The empty text makes Search skip the bound; the zero makes the next calendar start on
        // today. Returning true keeps the key from the edit itself.
        edit->clear();
        (edit == xDateFrom ? DateFrom : DateTo) = 0;
        return true;
    }
    return TModalForm::eventFilter(watched, event);
}

// Without the right it returns silently. The dialog is on the stack, so it and its child objects
// are gone once RunModal returns.
void ShowUserLog(int UserID)
{
    if (!HasPrivilege(QStringLiteral("User_Log"), QStringLiteral("Open")))
        return;
    TUserLog dialog(UserID, QApplication::activeWindow());
    dialog.RunModal();
}
