#pragma once
// The report windows against a server in process with the demo fleet (7 March
// 2024), the templates of the source tree as the home's Reports/ folder, and
// every preview caught: its pages, the variables the window set and the rows
// of its data sets as the template saw them.

#include "FleetTestSupport.h"

#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Form_Calendar.h"
#include "Rep_Window.h"
#include "T11_Form_Calendar.h"
#include "T11_Dates.h"
#include "T11_Gui.h"

#include <QApplication>

#include <QDir>
#include <QFile>
#include <QHash>

namespace ListReportsTestSupport {

struct CaughtReport {
    QString window;
    report::PreparedReport pages;
    const report::Template* tpl = nullptr;
    QHash<QString, report::Value> variables;   // lower-case names
    // Per data set name (lower case): its rows, each field by lower-case name.
    QHash<QString, QList<QHash<QString, report::Value>>> data;

    QList<QHash<QString, report::Value>> rows(const QString& set) const { return data.value(set.toLower()); }
    QString var(const QString& name) const { return variables.value(name.toLower()).printText(); }
    QStringList texts() const
    {
        QStringList all;
        for (const report::PreparedPage& p : pages.pages)
            all << p.texts();
        return all;
    }
    bool printed(const QString& text) const { return texts().contains(text); }
};

class ListReportsTest : public FleetTestSupport::FleetTest {
protected:
    static inline const QStringList VariableNames = {
        "FirmName", "CustNameA", "CustNameE", "DateMsg", "CurrentDate", "UserName", "DateName", "PrevD",
        "PrevC",    "CurC",      "CurD",      "ShowHijriInReport", "DateStart", "DateEnd"};

    void SetUp() override
    {
        FleetTest::SetUp();
        QFile::link(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates"), AppPath + "Reports");
        SetApplicationLanguage(true);
        previousPreviewer = SetReportPreviewer([this](const report::PreparedReport& pages, const TRepWindow& w) {
            CaughtReport c;
            c.window = w.objectName();
            c.pages = pages;
            for (const QString& name : VariableNames)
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
            }
            caught << c;
        });
    }
    void TearDown() override
    {
        SetReportPreviewer(previousPreviewer);
        SetPickDateHandler({});
        SetSelectDateHandler({});
        CurrentUserRights.clear();
        SetApplicationLanguage(false);
        FleetTest::TearDown();
    }

    // The one preview caught since the last call (none or several: a failure).
    CaughtReport take()
    {
        EXPECT_EQ(caught.size(), 1) << "previews: " << caught.size();
        CaughtReport c = caught.isEmpty() ? CaughtReport() : caught.last();
        caught.clear();
        return c;
    }
    // Rights that deny "Open" on one screen (every other screen stays allowed).
    static void DenyOpen(const QString& screen)
    {
        TzSecUsersFormPreviliges p;
        p.ScreenKey = screen;
        p.CanOperate = false;
        p.CanAdd = p.CanEdit = p.CanDel = true;
        CurrentUserRights = {p};
    }
    int count(const QString& sql) { return server->Scalar(sql).toInt(); }
    // Errors and messages shown since the last call.
    QStringList shown()
    {
        QStringList t = messages.texts;
        messages.texts.clear();
        return t;
    }

    QList<CaughtReport> caught;
    TReportPreviewer previousPreviewer;
};

inline QString money(const report::Value& v)
{
    return v.isNull() ? QStringLiteral("null") : v.toMoney().toString();
}

} // namespace ListReportsTestSupport
