// TMethodAdmin: the generic data methods. Each decodes its arguments (in the
// registration below), hands them to the main connection, which runs them as
// client SQL under the guard, and converts the value it gets back.

#include "Method_Admin.h"

#include "Errors.h"
#include "Server_Wire.h"
#include "T11_AdoDB.h"

#include <cmath>
#include <limits>

namespace Method_Admin_DataImpl {

// The integer of a next-id value: a number as it is, a text of digits its
// value, nothing 0; anything else is a conversion error, as it always was.
int ToInteger(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    if (v.metaType().id() == QMetaType::QString) {
        const QString text = v.toString();
        bool ok = false;
        const int n = text.trimmed().toInt(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("Could not convert variant of type (String) into type (Integer): \"%1\"")
                                    .arg(text));
        return n;
    }
    const double d = v.toDouble();
    if (!std::isfinite(d) || d > std::numeric_limits<int>::max() || d < std::numeric_limits<int>::min())
        throw EConvertError(QStringLiteral("The next value %1 is out of the range of an integer").arg(LookupText(v)));
    return int(std::llround(d));
}

Currency ToCurrency(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return Currency();
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return Currency::fromUnits(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return Currency::fromDouble(v.toDouble());
    default:
        if (v.metaType() == QMetaType::fromType<Currency>())
            return v.value<Currency>();
        return Currency::fromString(v.toString().trimmed());
    }
}

} // namespace Method_Admin_DataImpl

int TMethodAdmin::Get_Next_ID(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    return Method_Admin_DataImpl::ToInteger(Conn().GetNextID(TableName, FieldName, Criteria));
}

QString TMethodAdmin::DLookup(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    return LookupText(Conn().DLookup(TableName, FieldName, Criteria));
}

QString TMethodAdmin::DMax(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    return LookupText(Conn().DMax(TableName, FieldName, Criteria));
}

QString TMethodAdmin::DMin(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    return LookupText(Conn().DMin(TableName, FieldName, Criteria));
}

int TMethodAdmin::DCount(const QString& TableName, const QString& Criteria)
{
    return Conn().DCount(TableName, Criteria);
}

Currency TMethodAdmin::DSum(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    return Method_Admin_DataImpl::ToCurrency(Conn().DSum(TableName, FieldName, Criteria));
}

bool TMethodAdmin::Exec(const QString& Ps)
{
    ErrorMsg.clear();
    Tx11AdoConnection& conn = Conn();
    const bool ok = conn.Exec(Ps);
    if (!ok && conn.Connected())
        ErrorMsg = conn.ErrorMessage;
    return ok;
}

bool TMethodAdmin::DeleteRecord(const QString& TableName, const QString& Criteria)
{
    return Conn().Exec(QStringLiteral("Delete From ") + TableName + QStringLiteral(" where ") + Criteria);
}

void RegisterMethodAdminData(RpcDispatcher& d)
{
    using ServerWire::LP;
    using ServerWire::UrlLP;
    // Get_Next_ID's criteria travel as letter pairs only; every other criteria
    // argument is URL-encoded first. The lookups and aggregates run one
    // read-only statement each and may run on a reader; Get_Next_ID stays on
    // the writer, so that a number is taken in line with the writes.
    RegisterMethodAdmin(d, QStringLiteral("Get_Next_ID"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(3);
        return RpcResult(self.Get_Next_ID(LP(a, 0), LP(a, 1), LP(a, 2)));
    });
    RegisterMethodAdmin(d, QStringLiteral("DLookup"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(3);
        return RpcResult(self.DLookup(LP(a, 0), LP(a, 1), UrlLP(a, 2)));
    });
    RegisterMethodAdmin(d, QStringLiteral("DMax"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(3);
        return RpcResult(self.DMax(LP(a, 0), LP(a, 1), UrlLP(a, 2)));
    });
    RegisterMethodAdmin(d, QStringLiteral("DMin"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(3);
        return RpcResult(self.DMin(LP(a, 0), LP(a, 1), UrlLP(a, 2)));
    });
    RegisterMethodAdmin(d, QStringLiteral("DCount"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(2);
        return RpcResult(self.DCount(LP(a, 0), UrlLP(a, 1)));
    });
    RegisterMethodAdmin(d, QStringLiteral("DSum"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(3);
        return RpcResult(self.DSum(LP(a, 0), LP(a, 1), UrlLP(a, 2)));
    });
    RegisterMethodAdmin(d, QStringLiteral("Exec"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(1);
        return RpcResult(self.Exec(UrlLP(a, 0)));
    });
    RegisterMethodAdmin(d, QStringLiteral("DeleteRecord"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(2);
        // Decoded before anything runs: a bad escape is an error, not False.
        const QString table = LP(a, 0);
        const QString criteria = UrlLP(a, 1);
        return RpcResult(self.DeleteRecord(table, criteria));
    });
}
