#pragma once
// The report engine: a template, the data sets and variables bound to it, and the
// layout that turns them into a PreparedReport.
//
//     report::Report rep;
//     rep.loadTemplate(folder + "/411" + report::TemplateExtension);
//     rep.setDataSet("dbx", &nationalities);          // any report::DataSet
//     rep.setVariable("FirmName", QString("Ali's"));  // typed values, never evaluated
//     report::PreparedReport pages = rep.prepare();
//     report::showPreview(pages, parentWidget);       // or exportPdf / printReport
//
// Everything runs on the thread that owns the QGuiApplication.

#include "PreparedReport.h"
#include "ReportData.h"
#include "ReportTemplate.h"

namespace report {

// Takes the pages of a report one by one as the layout finishes each, so that a long
// report can be written out without being held whole.
class PageSink {
public:
    virtual ~PageSink() = default;
    // A pass that prints begins: the report's title and printer are set, it has no pages
    // yet. Pages taken before, from a pass whose total of pages did not hold, are void.
    virtual void begin(const PreparedReport& report) = 0;
    // The next page, finished; its items are dropped once this returns.
    virtual void page(const PreparedPage& page) = 0;
};

class Report {
public:
    Report() = default;
    explicit Report(Template tpl) : m_template(std::move(tpl)) {}

    // Throws EReportError naming the file (and line) when it cannot be read.
    void loadTemplate(const QString& path);
    void setTemplate(Template tpl) { m_template = std::move(tpl); }
    const Template& reportTemplate() const { return m_template; }
    Template& reportTemplate() { return m_template; }

    // The data set is not owned and must live until prepare() returns.
    void setDataSet(const QString& name, const DataSet* dataSet) { m_dataSets.add(name, dataSet); }
    void setDataSet(const QString& name, std::unique_ptr<DataSet> dataSet) { m_dataSets.add(name, std::move(dataSet)); }
    const DataSets& dataSets() const { return m_dataSets; }
    DataSets& dataSets() { return m_dataSets; }

    // Names are case-insensitive; a variable set here replaces the template's own of that name.
    void setVariable(const QString& name, const Value& value);
    void setVariables(const Variables& variables);
    Value variable(const QString& name) const;
    bool hasVariable(const QString& name) const;
    // The names of the variables set here, as they were given.
    QStringList variableNames() const { return m_variableNames.values(); }

    // Lays the report out. Two passes when a text prints TotalPages. Throws EReportError
    // ("<file>:<line>: …") for an unknown field, variable or data set, a picture file that
    // cannot be read, or a text too long for a QR code.
    PreparedReport prepare() const;
    // The same, each page handed to the sink as soon as it is finished and not kept: the
    // pages of the result have their sizes but no items.
    PreparedReport prepare(PageSink& sink) const;

private:
    PreparedReport layOut(PageSink* sink) const;

    Template m_template;
    DataSets m_dataSets;
    Variables m_variables;   // lower-case names
    QHash<QString, QString> m_variableNames;   // lower-case name → the name as given
};

// The designer's view of one band: its objects laid out by the same rules as a printed
// report (fonts, alignments, directions, frames, fills, lines, codes) and painted with
// paintPage, each text showing what the template writes — its [expressions] — in place of
// values, at the band's own height. Items stand relative to the band's top-left corner
// inside the margins. A picture that cannot be read, or one taken from a field, shows as a
// grey box naming its file or expression; nothing throws.
QList<PreparedItem> designBandItems(const Template& tpl, const Band& band);

// The bands a table prints in the report's language: its titles, a row per group, the
// row of its columns and the totals. Throws EReportError for a table without columns.
QList<Band> tableBands(const Template& tpl, int table);

} // namespace report
