/*
 * Runs a caller's SQL text and lets the user pick one row of the result. ShowGeneralSearch makes
 * the dialog; its opening calls OpenList, which runs the query and titles the columns, and
 * btnOkClick copies the current row into ChosenID and ChosenName before closing with mrOk. The
 * caller's variables are written only after mrOk, so a cancelled search leaves them as they were.
 */
#include "General_Search.h"

#include "Common_Types_Shared.h"
#include "Common_Types_Widgets.h"
#include "DataSource.h"
#include "Field.h"
#include "Form_Rows.h"
#include "Data_Access.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T60_dbGrid.h"

#include <QApplication>

TGeneralSearch::TGeneralSearch(const QString& SQL, const QString& KeyField, const QString& NameField, int ID,
                               const QString& Name, QWidget* parent)
    : TxDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , SQL(SQL)
    , KeyField(KeyField)
    , NameField(NameField)
    , ChosenID(ID)
    , ChosenName(Name)
{
    setObjectName(QStringLiteral("GeneralSearch"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoAutoCenter | FoSavePosition | FoSaveSize;

    dbgen = new ClientDataSet(this);
    dbgen->setObjectName(QStringLiteral("dbgen"));
    dsgen = new DataSource(dbgen, this);
    TLay::Column({
        TitlePanel = CreateTitlePanel(this, QStringLiteral("شاشة البحث"), QStringLiteral("General search")),
        // No columns of its own: the grid shows every field of the SQL, in its order.
        TMake(GValueList, this)
            .Name(QStringLiteral("GValueList"))
            .Source(dsgen)
            .ReadOnly()
            .With([](Tx60DBGrid* g) { g->set_Options(g->Options() | dgRowSelect); })
            .MinSize(460, 300)
            .Grow(1),
        OkCancelBar(this, btnOk, btnCancel, 6),
    }).Margins(1, 1, 1, 6).Into(this);

    connect(btnOk, &QAbstractButton::clicked, this, guardedSlot([this] { btnOkClick(); }));
    connect(GValueList, &QAbstractItemView::doubleClicked, this, guardedSlot([this] { btnOkClick(); }));
    CloseOnEscape(Fx, this);
    Fx->BeforeOpen = [this](QObject*, bool&) { OpenList(); };
    Fx->Loaded();
}

namespace General_Search_detail {

// The columns a pick list usually shows, titled in the interface's language; any other column
// keeps its name.
void TitleColumns(ClientDataSet& set)
{
    struct Title {
        const char* field;
        const char16_t* arabic;
        const char* english;
    };
    static const Title titles[] = {
        {"Item_id", u"الرقم", "No."},
        {"Name_a", u"الاسم العربي", "Arabic name"},
        {"Name_e", u"الاسم الإنجليزي", "English name"},
        {"Is_active", u"فعال", "Active"},
    };
    // Names are compared without regard to case, so a query that spells ITEM_ID or item_id gets
    // the title too.
    for (Field* f : set.fields()) {
        for (const Title& t : titles) {
            if (f->fieldName().compare(QLatin1String(t.field), Qt::CaseInsensitive) == 0)
                f->setDisplayLabel(ArabicOrEnglish(QString::fromUtf16(t.arabic), QString::fromLatin1(t.english)));
        }
    }
}

} // namespace General_Search_detail

void TGeneralSearch::OpenList()
{
    // Caught here so that a faulty SQL text does not stop the dialog from opening. The test of
    // active() below then skips the titles and the move to the first row, which need an open set.
    try {
        OpenQuery(*dbgen, QStringLiteral("General_SearchF"), SQL);
    } catch (const Exception& e) {
        ShowError(e.className() + QStringLiteral(": ") + e.message());
    }
    if (dbgen->active()) {
        General_Search_detail::TitleColumns(*dbgen);
        dbgen->first();
    }
}

void TGeneralSearch::btnOkClick()
{
    // Fields are looked up only when there is a row; otherwise both pointers stay null and the
    // defaults below apply. A row with key 7 and a Null name gives 7 and "0". An empty list gives
    // 0 and "0" and still closes with mrOk, so a caller has to test for key 0.
    Field* key = dbgen->active() && !dbgen->isEmpty() ? dbgen->fieldByName(KeyField) : nullptr;
    Field* name = dbgen->active() && !dbgen->isEmpty() ? dbgen->fieldByName(NameField) : nullptr;
    ChosenID = key && !key->isNull() ? key->asInteger() : 0;
    ChosenName = name && !name->isNull() ? name->asString() : QStringLiteral("0");
    done(mrOk);
}

bool ShowGeneralSearch(const QString& SQL, const QString& KeyField, const QString& NameField, int& ID, QString& Name)
{
    // The dialog lives on the stack and its data set goes with it, so the choice is copied out
    // before the return.
    TGeneralSearch dialog(SQL, KeyField, NameField, ID, Name, QApplication::activeWindow());
    if (dialog.exec() != mrOk)
        return false;
    ID = dialog.ChosenID;
    Name = dialog.ChosenName;
    return true;
}
