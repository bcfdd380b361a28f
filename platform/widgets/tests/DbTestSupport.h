#pragma once
// Fixtures of the data-aware control tests: local client data sets (no provider, no database), a data
// set over an in-memory provider whose apply can be refused, and a window with a form component.

#include "ClientDataSet.h"
#include "DataSource.h"
#include "Provider.h"
#include "T11_Controls_Form.h"
#include "T11_Gui.h"
#include "TestSupport.h"

#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace dbtest {

inline FieldDef def(const char* name, DataType type, int size = 0, bool key = false)
{
    FieldDef d;
    d.name = QString::fromUtf8(name);
    d.type = type;
    d.size = size;
    d.key = key;
    return d;
}

inline Currency money(const char* text) { return Currency::fromString(QString::fromLatin1(text)); }
inline QVariant moneyValue(const char* text) { return QVariant::fromValue(money(text)); }

inline void appendRow(ClientDataSet& ds, const QVariantList& values)
{
    ds.append();
    for (qsizetype i = 0; i < values.size(); ++i)
        ds.field(int(i))->setValue(values[i]);
    ds.post();
}

// Customers as the windows show them: Item_id, Name_a, Name_e, Balance (money), Visits (integer).
inline QList<FieldDef> customerFields()
{
    return {def("Item_id", DataType::Integer, 0, true), def("Name_a", DataType::String, 30),
            def("Name_e", DataType::String, 30), def("Balance", DataType::Currency), def("Visits", DataType::Integer)};
}

inline void fillCustomers(ClientDataSet& ds)
{
    ds.createDataSet(customerFields());
    appendRow(ds, {1, QStringLiteral("علي"), QStringLiteral("Ali"), moneyValue("10.10"), 1});
    appendRow(ds, {2, QStringLiteral("سارة"), QStringLiteral("Sara"), moneyValue("20.20"), 2});
    appendRow(ds, {3, QStringLiteral("بدر"), QStringLiteral("Badr"), moneyValue("0.05"), 4});
    ds.mergeChangeLog();
    ds.first();
}

// The same rows behind a provider, so that applying them goes through the server's rules.
inline std::shared_ptr<MemoryProvider> customerProvider()
{
    QList<FieldDef> fields = customerFields();
    for (FieldDef& f : fields)
        f.origin = QStringLiteral("Customers.") + f.name;
    auto p = std::make_shared<MemoryProvider>(QStringLiteral("Customers"), fields);
    p->addRow({1, QStringLiteral("علي"), QStringLiteral("Ali"), moneyValue("10.10"), 1});
    p->addRow({2, QStringLiteral("سارة"), QStringLiteral("Sara"), moneyValue("20.20"), 2});
    return p;
}

// A window with its form component, a layout and a data source over a data set it owns.
struct DataWindow : QWidget {
    Tx11Form* Fx;
    ClientDataSet* db;
    DataSource* ds;
    QVBoxLayout* layout;
    explicit DataWindow(const char* name = "DataWindow")
    {
        setObjectName(QString::fromLatin1(name));
        Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
        db = new ClientDataSet(this);
        db->setObjectName(QStringLiteral("db"));
        ds = new DataSource(db, this);
        layout = new QVBoxLayout(this);
    }
};

// Restores the application's language at the end of a test that switched it.
struct LanguageScope {
    bool saved = ApplicationIsRightToLeft();
    explicit LanguageScope(bool rightToLeft) { SetApplicationLanguage(rightToLeft); }
    ~LanguageScope() { SetApplicationLanguage(saved); }
};

}  // namespace dbtest
