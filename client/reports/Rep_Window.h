#pragma once
// The report window: what every print of the workstation is made with. It is
// never shown; it holds the report (its template, data sets and variables),
// the client data sets the report reads and the window's SQL texts (Msg1:
// item N belongs to data set N, its English text is the SQL). An entry
// procedure checks the right, makes the window, opens the data through the
// data-access layer, loads the template, sets the variables, prepares and
// previews, then frees the window:
//
//   void PrintRep411()
//   {
//       if (!HasPrivilege("Rep_411", "Open"))
//           return;                                   // no right: nothing, silently
//       TRepWindow w("Rep411");
//       ClientDataSet& dbx = w.AddDataSet("dbx");
//       OpenQuery(dbx, "Rep_411", "Select * From LNational;");
//       if (!w.LoadTemplate("411"))
//           return;                                   // the loader showed why
//       w.Expose("dbx", dbx);
//       w.Rep.setVariable("CustNameA", report::Value(name));   // typed values, never quoted
//       w.PrepareAndPreview();
//   }
//
// The preview goes through an installable previewer, so that tests (and a
// workstation without a screen) receive the prepared pages instead of the
// modal preview window.

#include "ClientDataSet.h"
#include "Report.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Tx60MsgHolder;

class TRepWindow : public QObject {
    Q_OBJECT
public:
    // Name: the window's object name ("Rep411"); its SQL holder is "<Name>.Msg1".
    explicit TRepWindow(const QString& Name, QObject* parent = nullptr);
    ~TRepWindow() override;

    report::Report Rep;
    // The window's SQL texts (item N: Arabic text the data set's name, English text the SQL).
    Tx60MsgHolder* Msg1;

    // A client data set of the window ("dbx", "db1", ...), owned by it.
    ClientDataSet& AddDataSet(const QString& Name);
    ClientDataSet* DataSet(const QString& Name) const;

    // The English text of Msg1's item Id with every "@1" (and "@2") replaced by
    // the decimal text of the values given; a missing item throws.
    QString SQLText(int Id, const QList<qint64>& Values = {}) const;

    // LoadReportTemplate(Rep, Key, -1, -1): the file of the interface language
    // with the loader's fallbacks and the standard variables. False after the
    // loader showed "Can't load report file.".
    bool LoadTemplate(const QString& Key);

    // Hands an opened data set to the report under the name the template uses.
    // The rows are read once, here. Columns listed in MoneyFields are given to
    // the template as money (exact sums) whatever type the query gave them:
    // sums and products in SQL arrive as floating point. A closed data set
    // gives its declared fields and no rows.
    void Expose(const QString& TemplateName, ClientDataSet& DataSet, const QStringList& MoneyFields = {});

    // Prepares the report and previews it. A report that cannot be laid out
    // (a field or variable the template names is missing) shows the engine's
    // message and no preview. True when the preview was shown.
    bool PrepareAndPreview();

private:
    QList<ClientDataSet*> m_dataSets;
};

// What shows a prepared report: the modal preview window by default. The
// previewer gets the pages and the window that made them. Returns the
// previewer it replaced; an empty one restores the preview window.
using TReportPreviewer = std::function<void(const report::PreparedReport& Pages, const TRepWindow& Window)>;
TReportPreviewer SetReportPreviewer(TReportPreviewer Previewer);

// The window over which report windows and their messages appear: the active
// window, else the main window.
QWidget* ReportParentWidget();
