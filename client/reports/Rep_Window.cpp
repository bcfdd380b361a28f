/*
 * Carries a report from its data to the preview. AddDataSet makes the data sets, Expose hands them
 * to Rep as a view or as a copy with money columns, LoadTemplate brings the template, and
 * PrepareAndPreview lays out the pages and passes them to the installed previewer or the preview
 * window. The previewer is one value shared by the whole program, so replacing it affects every
 * report window.
 */
#include "Rep_Window.h"

#include "Client_Main_Form.h"
#include "Common_Types_Reports.h"
#include "ReportClientDataSet.h"
#include "ReportError.h"
#include "ReportPreview.h"
#include "T11_Messages.h"
#include "T60_Classes.h"

#include <QApplication>

#include <memory>

namespace Rep_Window {

TReportPreviewer& previewer()
{
    static TReportPreviewer p;
    return p;
}

// The rows of a data set with some columns turned into money.
std::unique_ptr<report::DataSet> moneyView(ClientDataSet& DataSet, const QStringList& MoneyFields)
{
    const report::ClientDataSetView view(DataSet);
    auto rows = std::make_unique<report::MemoryDataSet>();
    QList<bool> money;
    for (int f = 0; f < view.fieldCount(); ++f) {
        rows->addField(view.fieldName(f));
        // Decided once per column, whatever the case of the name: position f here is column f of
        // each row below.
        money << MoneyFields.contains(view.fieldName(f), Qt::CaseInsensitive);
    }
    for (int r = 0; r < view.rowCount(); ++r) {
        QList<report::Value> row;
        row.reserve(view.fieldCount());
        for (int f = 0; f < view.fieldCount(); ++f) {
            const report::Value v = view.value(r, f);
            // A value that is no number passes unchanged even in a money column.
            row << (money.at(f) && v.isNumber() ? report::Value(v.toMoney()) : v);
        }
        rows->addRow(row);
    }
    return rows;
}

} // namespace Rep_Window

TRepWindow::TRepWindow(const QString& Name, QObject* parent)
    : QObject(parent)
{
    setObjectName(Name);
    Msg1 = new Tx60MsgHolder(this, QStringLiteral("Msg1"));
}

// Members are destroyed before the QObject base deletes its children, so Rep and the views in it
// are gone before the data sets they were made over.
TRepWindow::~TRepWindow() = default;

ClientDataSet& TRepWindow::AddDataSet(const QString& Name)
{
    auto* ds = new ClientDataSet(this);
    ds->setObjectName(Name);
    m_dataSets << ds;
    return *ds;
}

ClientDataSet* TRepWindow::DataSet(const QString& Name) const
{
    for (ClientDataSet* ds : m_dataSets)
        if (ds->objectName().compare(Name, Qt::CaseInsensitive) == 0)
            return ds;
    return nullptr;
}

QString TRepWindow::SQLText(int Id, const QList<qint64>& Values) const
{
    QString sql = Msg1->GetStrE(Id);
    for (qsizetype i = 0; i < Values.size(); ++i)
        sql.replace(QStringLiteral("@%1").arg(i + 1), QString::number(Values.at(i)));
    return sql;
}

bool TRepWindow::LoadTemplate(const QString& Key)
{
    return LoadReportTemplate(Rep, Key, -1, -1);
}

void TRepWindow::Expose(const QString& TemplateName, ClientDataSet& DataSet, const QStringList& MoneyFields)
{
    if (MoneyFields.isEmpty())
        Rep.setDataSet(TemplateName, std::make_unique<report::ClientDataSetView>(DataSet));
    else
        Rep.setDataSet(TemplateName, Rep_Window::moneyView(DataSet, MoneyFields));
}

bool TRepWindow::PrepareAndPreview()
{
    report::PreparedReport pages;
    // Only the laying out is guarded; an exception from the previewer itself reaches the caller.
    try {
        pages = Rep.prepare();
    } catch (const Exception& e) {
        ShowError(e.message());
        return false;
    }
    if (const TReportPreviewer& p = Rep_Window::previewer())
        p(pages, *this);
    else
        report::showPreview(pages, ReportParentWidget());
    return true;
}

TReportPreviewer SetReportPreviewer(TReportPreviewer Previewer)
{
    // A moved-from function has no defined content, so the shared one is assigned again at once;
    // the caller keeps the old one to put it back.
    TReportPreviewer old = std::move(Rep_Window::previewer());
    Rep_Window::previewer() = std::move(Previewer);
    return old;
}

QWidget* ReportParentWidget()
{
    if (QWidget* w = QApplication::activeWindow())
        return w;
    return ClientMainForm();
}
