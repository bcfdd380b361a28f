/*
 * Lets the user pick an active customer from a list that is queried again as a name is typed.
 * Opening the form and each key release in the name box lead to Requery, which builds the SQL from
 * the text and the interface language and leaves the first match current. OK or a double click
 * takes the id of the current row into CustID. SelectCustomer runs the form and turns its result
 * into the id, -1 or 0.
 */
#include "Select_Customer.h"

#include "DataSource.h"
#include "Field.h"
#include "Form_Rows.h"
#include "Data_Access.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T11_dbGrid.h"

#include <QApplication>
#include <QKeyEvent>

TFormSelectCustomer::TFormSelectCustomer(QWidget* parent)
    : TModalForm(parent)
{
    setObjectName(QStringLiteral("FormSelectCustomer"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoAutoCenter | FoSavePosition;
    Fx->set_Captions(QStringLiteral("إختيار عميل"), QStringLiteral("Select Customer"));

    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, this);
    TLay::Column({
        TitlePanel = CreateTitlePanel(this, QStringLiteral("إختيار عميل"), QStringLiteral("Select Customer")),
        TLay::Row({
            TMake(CustomerName, this).Name(QStringLiteral("CustomerName")).FixedSize(3).Grow(1),
            TMake(btnOk, QStringLiteral("موافق"), QStringLiteral("Ok"), this)
                .Name(QStringLiteral("btnOk"))
                .HotKey(VK::Return)
                .MinWidth(75),
            TMake(btnCancel, QStringLiteral("إهمال"), QStringLiteral("Cancel"), this)
                .Name(QStringLiteral("btnCancel"))
                .HotKey(VK::Escape)
                .MinWidth(75),
        }).Margins(6, 4, 6, 4),
        TMake(Grid, this)
            .Name(QStringLiteral("Grid"))
            .Source(ds)
            .With([](Tx11dbGrid* g) {
                g->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_e"), QStringLiteral("اسم العميل"),
                             QStringLiteral("Customer Name"))
                    ->set_AutoSize(true);
                g->set_ReadOnly(true);
                // Adds row selection to the options the grid already has, since OK takes a whole
                // row and not a cell.
                g->set_Options(g->Options() | dgRowSelect);
            })
            .MinSize(420, 320)
            .Grow(1),
    }).Margins(1, 1, 1, 6).Into(this);

    connect(btnOk, &QAbstractButton::clicked, this, guardedSlot([this] { btnOkClick(); }));
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { done(mrCancel); });
    connect(Grid, &QAbstractItemView::doubleClicked, this, guardedSlot([this] { btnOkClick(); }));
    // Lets eventFilter see the keys of the name box without deriving a class from the edit.
    CustomerName->installEventFilter(this);
    CloseOnEscape(Fx, this);
    // There are two ways to fail: an exception, shown here with the form's name, and a query that
    // returns with the data set still closed. Both cancel the opening, so the form never appears
    // without a list.
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) {
        try {
            Requery();
        } catch (const Exception& e) {
            ShowError(objectName() + QStringLiteral(": ") + e.message());
            Cancel = true;
            return;
        }
        // OpenQuery showed why the list could not be read.
        if (!db->active())
            Cancel = true;
    };
    Fx->Loaded();
}

// In English, Ab*O'N gives: and (name_e like 'Ab%O''N%'). The added % makes the text match the
// start of a name, and doubling the quote keeps it inside the SQL literal. A blank text adds no
// filter and lists every active customer. Trimming serves only that test; spaces around other text
// stay in the pattern.
QString TFormSelectCustomer::CustomerSQL(const QString& TypedText, bool Arabic)
{
    const QString nameField = Arabic ? QStringLiteral("name_a") : QStringLiteral("name_e");
    QString filter;
    if (!TypedText.trimmed().isEmpty()) {
        QString pattern = TypedText;
        pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
        pattern.replace(QLatin1Char('\''), QLatin1String("''"));
        filter = QStringLiteral("and (") + nameField + QStringLiteral(" like '") + pattern + QStringLiteral("%') ");
    }
    return QStringLiteral("Select * From Customers Where (Is_active= 1) ") + filter + QStringLiteral("Order By ")
           + nameField + QStringLiteral(";");
}

void TFormSelectCustomer::Requery()
{
    // The text is read afresh each time, and the language decides both the column searched and the
    // sort order.
    OpenQuery(*db, QStringLiteral("Select_Customer"), CustomerSQL(CustomerName->text(), ApplicationIsRightToLeft()));
    if (db->active()) {
        db->last();
        // Ends on the first row, so pressing Enter right after typing chooses the first match.
        db->first();
    }
}

// Closes with mrOk even when there is nothing to choose: a closed or empty list, or a null
// Item_id, gives CustID 0. The caller therefore has to test for 0.
void TFormSelectCustomer::btnOkClick()
{
    Field* id = db->active() && !db->isEmpty() ? db->fieldByName(QStringLiteral("Item_id")) : nullptr;
    CustID = id && !id->isNull() ? id->asInteger() : 0;
    done(mrOk);
}

bool TFormSelectCustomer::eventFilter(QObject* watched, QEvent* event)
{
    // On release the edit already holds the new text; at the key press it would still be the old
    // one. The event is passed on afterwards, so the box behaves as usual. The guard keeps an
    // exception from leaving the event handler.
    if (watched == CustomerName && event->type() == QEvent::KeyRelease)
        guarded([this] { Requery(); });
    return TModalForm::eventFilter(watched, event);
}

// The return value alone tells the cases apart: -1 for cancelled, 0 for no customer, otherwise the
// id. After OK on an empty list CustID is set to 0 too, whereas another result leaves it as it
// was.
int SelectCustomer(int& CustID)
{
    TFormSelectCustomer form(QApplication::activeWindow());
    form.CustID = CustID;
    const int result = form.RunModal();
    if (result == mrOk) {
        CustID = form.CustID;
        return CustID;
    }
    if (result == mrCancel) {
        CustID = -1;
        return -1;
    }
    return 0;
}
