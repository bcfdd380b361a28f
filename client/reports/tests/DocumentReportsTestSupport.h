#pragma once
// The document prints (contract documents, invoices and final statements,
// receipts and slips) against the demo fleet, each preview caught with every
// variable the documents set, the template file it came from and the rows of
// its data sets as the template saw them.

#include "ListReportsTestSupport.h"

#include "Layout_Unit_Contract.h"

namespace DocumentReportsTestSupport {

using ListReportsTestSupport::CaughtReport;

class DocumentReportsTest : public ListReportsTestSupport::ListReportsTest {
protected:
    static inline const QStringList DocumentVariables = {
        // contract documents
        "VehicleNameA", "VehicleNameE", "PlateId", "ModelNameA", "ColorNameA", "MakerNameA", "RefTypeNameA",
        "ModelNameE", "ColorNameE", "MakerNameE", "RefTypeNameE", "VehicleWeight", "VehicleCurrentKM", "UserName",
        "SponsorsCommRecorddate", "HContractDate", "GContractDate", "HDateOut", "GDateOut", "GCurrentDate",
        "HCurrentDate", "GReturnDate", "HReturnDate", "ReturnTime", "AllowedKM", "ExtraDayRate", "ExtraHourRate",
        "ExtraKmRate", "FuelUnitRate",
        // amounts
        "RentCost", "ExtraTotalDaysCost", "ExtraTotalTimeCost", "ExtraTotalKMCost", "ExtraTotalFuelCost",
        "ExtraCost", "DamageCost", "DiscountAmount", "SpecialDisc", "SpecialCost", "TotalCost", "Credits", "Dues",
        // invoices and final statements
        "ContractDate", "DateOut", "EstimatedDateIn", "DateIN", "DamageDate", "VoucherDate", "DateNow", "TimeNow",
        "DayName", "CurrentDate",
        // receipts
        "Audit_1", "Audit_2", "Audit_3", "Audit_4", "Audit_5", "_Words", "_VoucherDate"};

    void SetUp() override
    {
        ListReportsTest::SetUp();
        CurrentUser.User_name = QStringLiteral("Admin");
        SetReportPreviewer([this](const report::PreparedReport& pages, const TRepWindow& w) {
            CaughtReport c;
            c.window = w.objectName();
            c.pages = pages;
            c.tpl = nullptr;
            templateFile = w.Rep.reportTemplate().fileName;
            for (const QString& name : DocumentVariables)
                if (w.Rep.hasVariable(name))
                    c.variables.insert(name.toLower(), w.Rep.variable(name));
            for (const QString& set : w.Rep.dataSets().names()) {
                const report::DataSet* ds = w.Rep.dataSets().find(set);
                QList<QHash<QString, report::Value>> rows;
                for (int r = 0; r < ds->rowCount(); ++r) {
                    QHash<QString, report::Value> row;
                    for (int f = 0; f < ds->fieldCount(); ++f)
                        if (!row.contains(ds->fieldName(f).toLower()))
                            row.insert(ds->fieldName(f).toLower(), ds->value(r, f));
                    rows << row;
                }
                c.data.insert(set.toLower(), rows);
                QStringList names;
                for (int f = 0; f < ds->fieldCount(); ++f)
                    names << ds->fieldName(f).toLower();
                fieldNames.insert(set.toLower(), names);
            }
            caught << c;
        });
    }

    // The contract as the workstation computes it, independently of the print.
    static TContract Computed(int ContractId)
    {
        TContract c;
        c.Load(ContractId);
        c.Calculate();
        return c;
    }
    // The variable as money (a failure when it is not a number).
    static Currency moneyVar(const CaughtReport& r, const QString& name)
    {
        const report::Value v = r.variables.value(name.toLower());
        EXPECT_TRUE(v.isNumber()) << name.toStdString();
        return v.toMoney();
    }
    // The base name of the template file the last preview came from.
    QString templateName() const { return QFileInfo(templateFile).completeBaseName(); }

    QString templateFile;
    QHash<QString, QStringList> fieldNames;
};

} // namespace DocumentReportsTestSupport
