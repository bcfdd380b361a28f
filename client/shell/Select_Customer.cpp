#include "Select_Customer.h"

#include "DataSetModel.h"
#include "Field.h"
#include "Master_Layout_Data.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace Select_Customer {

// The one column's title in the interface language.
class TitledModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return BiText(QStringLiteral("اسم العميل"), QStringLiteral("Customer Name"));
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

}  // namespace Select_Customer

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
    m_model = new DataSetModel(db, this);
    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    auto* titled = new Select_Customer::TitledModel(this);
    titled->setSourceModel(m_model);
    Grid->setModel(titled);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(22);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setMinimumSize(420, 320);
    outer->addWidget(Grid, 1);

    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (current.isValid() && db->active() && current.row() + 1 != db->recNo())
            db->setRecNo(current.row() + 1);
    });
    // Only the name of the interface language is shown.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        const int shown = m_model->columnOf(ApplicationIsRightToLeft() ? QStringLiteral("Name_a") : QStringLiteral("Name_e"));
        for (int c = 0; c < m_model->columnCount(); ++c)
            Grid->setColumnHidden(c, c != shown);
        if (db->active() && !db->isEmpty())
            Grid->setCurrentIndex(Grid->model()->index(0, qMax(0, shown)));
    });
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
