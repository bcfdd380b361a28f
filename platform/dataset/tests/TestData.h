#pragma once
// Small fixtures shared by the data set tests.

#include "ClientDataSet.h"
#include "DataSource.h"

#include <QStringList>

#include <ostream>

// Readable test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace dataset_testdata {

inline FieldDef def(const char* name, DataType type, int size = 0, const char* table = nullptr)
{
    FieldDef d;
    d.name = QString::fromUtf8(name);
    d.type = type;
    d.size = size;
    if (table) {
        d.origin = QString::fromUtf8(table) + u'.' + d.name;
    }
    return d;
}

inline Currency money(const char* text) { return Currency::fromString(QString::fromLatin1(text)); }
inline QVariant moneyValue(const char* text) { return QVariant::fromValue(money(text)); }

// Item_id (key), Name string 10, Amount currency, Active boolean.
inline QList<FieldDef> itemFields(const char* table = nullptr)
{
    QList<FieldDef> f{def("Item_id", DataType::Integer, 0, table), def("Name", DataType::String, 10, table),
                      def("Amount", DataType::Currency, 0, table), def("Active", DataType::Boolean, 0, table)};
    f[0].key = true;
    f[0].required = true;
    return f;
}

inline void appendRow(ClientDataSet& ds, const QVariantList& values)
{
    ds.append();
    for (qsizetype i = 0; i < values.size(); ++i) {
        ds.field(int(i))->setValue(values[i]);
    }
    ds.post();
}

// A local data set holding rows (1,"Ali",10.5,true), (2,"badr",20,false), (3,"Camel",0.25,true).
inline void fillItems(ClientDataSet& ds)
{
    ds.createDataSet(itemFields());
    appendRow(ds, {1, QStringLiteral("Ali"), moneyValue("10.5"), true});
    appendRow(ds, {2, QStringLiteral("badr"), moneyValue("20"), false});
    appendRow(ds, {3, QStringLiteral("Camel"), moneyValue("0.25"), true});
    ds.mergeChangeLog();
    ds.first();
}

// Values of one field over the records in view, from first to last (the cursor moves).
inline QStringList column(ClientDataSet& ds, const char* field)
{
    QStringList out;
    ds.first();
    while (!ds.eof()) {
        out.append(ds.fieldByName(QString::fromLatin1(field))->asString());
        ds.next();
    }
    return out;
}

// Records what a data link is told.
class RecordingLink : public DataLink {
public:
    QStringList log;
    bool refuseUpdate = false;
    int updates = 0;

protected:
    void activeChanged() override { log.append(QStringLiteral("active")); }
    void stateChanged() override { log.append(QStringLiteral("state")); }
    void dataSetChanged() override { log.append(QStringLiteral("data")); }
    void recordChanged(Field* f) override { log.append(QStringLiteral("record:") + (f ? f->fieldName() : QString())); }
    void dataSetScrolled() override { log.append(QStringLiteral("scrolled")); }
    void updateData() override
    {
        ++updates;
        if (refuseUpdate) {
            throw EDatabaseError(QStringLiteral("Invalid date value."));
        }
    }
};

} // namespace dataset_testdata
