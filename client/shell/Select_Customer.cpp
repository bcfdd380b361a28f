#include "Select_Customer.h"

#include "DataSource.h"
#include "Field.h"
#include "Data_Access.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T11_dbGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

TFormSelectCustomer::TFormSelectCustomer(QWidget* parent)
    : TModalForm(parent)
{
    setObjectName(QStringLiteral("FormSelectCustomer"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoAutoCenter | FoSavePosition;
    Fx->set_Captions(QStringLiteral("إختيار عميل"), QStringLiteral("Select Customer"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 6);
    TitlePanel = CreateTitlePanel(this, QStringLiteral("إختيار عميل"), QStringLiteral("Select Customer"));
    outer->addWidget(TitlePanel);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(6, 4, 6, 4);
    CustomerName = new Tx11Edit(this);
    CustomerName->setObjectName(QStringLiteral("CustomerName"));
    CustomerName->set_FixedSize(3);
    btnOk = new Tx11SpeedButton(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->set_HotKey(VK::Return);
    btnCancel = new Tx11SpeedButton(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->set_HotKey(VK::Escape);
    top->addWidget(CustomerName, 1);
    for (Tx11SpeedButton* b : {btnOk, btnCancel}) {
        b->setMinimumWidth(75);
        top->addWidget(b);
    }
    outer->addLayout(top);

    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, this);
    Grid = new Tx11dbGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->set_DataSource(ds);
    Grid->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_e"), QStringLiteral("اسم العميل"),
                    QStringLiteral("Customer Name"))
        ->set_AutoSize(true);
    Grid->set_ReadOnly(true);
    Grid->set_Options(Grid->Options() | dgRowSelect);
    Grid->setMinimumSize(420, 320);
    outer->addWidget(Grid, 1);

    connect(btnOk, &QAbstractButton::clicked, this, guardedSlot([this] { btnOkClick(); }));
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { done(mrCancel); });
    connect(Grid, &QAbstractItemView::doubleClicked, this, guardedSlot([this] { btnOkClick(); }));
    CustomerName->installEventFilter(this);
    CloseOnEscape(Fx, this);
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
    OpenQuery(*db, QStringLiteral("Select_Customer"), CustomerSQL(CustomerName->text(), ApplicationIsRightToLeft()));
    if (db->active()) {
        db->last();
        db->first();
    }
}

void TFormSelectCustomer::btnOkClick()
{
    Field* id = db->active() && !db->isEmpty() ? db->fieldByName(QStringLiteral("Item_id")) : nullptr;
    CustID = id && !id->isNull() ? id->asInteger() : 0;
    done(mrOk);
}

bool TFormSelectCustomer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == CustomerName && event->type() == QEvent::KeyRelease)
        guarded([this] { Requery(); });
    return TModalForm::eventFilter(watched, event);
}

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
