/*
 * Finds a report's template file, loads it and fills in the firm's standard variables. Both load
 * routines go through loadChosenTemplate, which picks the file, adjusts a temporary template and
 * only then gives it to the report; setStandardVariables has to follow, since it reads the
 * language from the loaded layout. Files are looked up through ReportTemplatePath, so an edited
 * copy takes precedence over the one in ReportsPath. A failed load is shown to the user and
 * returned as false.
 */
#include "Common_Types_Reports.h"

#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "ReportDesigner.h"
#include "ReportError.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QFileInfo>
#include <QPrinterInfo>

namespace Common_Types_Reports {

TReportPrinterList& printerList()
{
    static TReportPrinterList list;
    return list;
}

// Asks the list set by SetReportPrinterList and falls back to Qt's printers when none is set or an
// empty function was handed over.
QStringList systemPrinters()
{
    const TReportPrinterList& list = printerList();
    return list ? list() : QPrinterInfo::availablePrinterNames();
}

QString templateFile(const QString& TemplateName, const QString& suffix)
{
    return ReportTemplatePath(TemplateName + suffix + QString::fromLatin1(report::TemplateExtension));
}

// Follows the same Kind rule as ChooseReportTemplateFile: 1 is the plain layout, 2 the English
// one, any other value goes by the interface's direction. The two have to stay in step, or a
// fallback layout is mirrored for the wrong language.
bool wantsEnglish(int Kind)
{
    if (Kind == 1)
        return false;
    if (Kind == 2)
        return true;
    return !ApplicationIsRightToLeft();
}

// Whether a firm line is still the new database's Arabic placeholder.
bool firmPlaceholder(const QString& value, int settingId)
{
    // An id without a definition counts as not a placeholder, so the stored value is printed as it
    // is.
    const SettingDefinition* def = FindSettingDefinition(settingId);
    return def && value == QString::fromUtf8(def->defaultText);
}

// A firm line the office never set holds that placeholder: an English
// document prints the English one instead.
QString firmLine(const QString& value, int settingId, const char* englishPlaceholder, bool english)
{
    return english && firmPlaceholder(value, settingId) ? QString::fromLatin1(englishPlaceholder) : value;
}

void setStandardVariables(report::Report& Report)
{
    const TFirmInfo& firm = SetupData.FirmInfo;
    // The document's language is its layout's, whatever the interface's.
    const bool english = !Report.reportTemplate().rightToLeft();
    // Each value goes in under three names, for instance FirmName, _FirmName and FirmName_, so a
    // template may use whichever form it has.
    const auto setThree = [&Report](const QString& name, const QString& value) {
        const report::Value v(value);
        Report.setVariable(name, v);
        Report.setVariable(QLatin1Char('_') + name, v);
        Report.setVariable(name + QLatin1Char('_'), v);
    };
    setThree(QStringLiteral("FirmName"), firmLine(firm.FirmName, 100, "Firm name", english));
    setThree(QStringLiteral("Address"), firmLine(firm.Address, 101, "Address", english));
    setThree(QStringLiteral("Phone"), FirmPhoneLine(english));
    setThree(QStringLiteral("AppName"), AppName);
    const QString cr[5] = {firm.CRFooter.Footer1, firm.CRFooter.Footer2, firm.CRFooter.Footer3,
                           firm.CRFooter.Footer4, firm.CRFooter.Footer5};
    const QString deb[5] = {firm.DebFoorer.Footer1, firm.DebFoorer.Footer2, firm.DebFoorer.Footer3,
                            firm.DebFoorer.Footer4, firm.DebFoorer.Footer5};
    for (int i = 0; i < 5; ++i)
        Report.setVariable(QStringLiteral("CRFooter%1").arg(i + 1), report::Value(cr[i]));
    for (int i = 0; i < 5; ++i)
        Report.setVariable(QStringLiteral("DebFooter%1").arg(i + 1), report::Value(deb[i]));
}

// Reads the template the rule picks and puts it into Report; shows the error
// and returns false when it cannot. Report is untouched on failure.
bool loadChosenTemplate(report::Report& Report, const QString& TemplateName, int Kind, bool& UsedOwnFile,
                        const std::function<void(report::Template&)>& adjust)
{
    bool ownFile = true;
    const QString path = ChooseReportTemplateFile(TemplateName, Kind, &ownFile);
    QString failure;
    if (!QFileInfo(path).isFile()) {
        // No file at all: the folder and the name the caller asked for.
        failure = ReportsPath + TemplateName;
    } else {
        try {
            // Changes go to a local template, so an exception in load, mirrored or adjust leaves
            // the report with the one it had.
            report::Template tpl = report::Template::load(path);
            // The other language's layout, turned for this one.
            if (!ownFile && wantsEnglish(Kind) && tpl.rightToLeft())
                tpl = tpl.mirrored();
            if (adjust)
                adjust(tpl);
            Report.setTemplate(std::move(tpl));
        } catch (const Exception& e) {
            failure = path + QStringLiteral("\r\n") + e.message();
        } catch (const std::exception& e) {
            failure = path + QStringLiteral("\r\n") + QString::fromLocal8Bit(e.what());
        }
    }
    if (!failure.isEmpty()) {
        ShowError(ArabicOrEnglish(QStringLiteral("لم يمكن تحميل ملف التقرير."), QStringLiteral("Can't load report file.")) +
                  QStringLiteral("\r\n") + failure);
        return false;
    }
    // Only ever lowered, and only after a successful load: the caller has to start with true, and
    // false survives further loads with the same flag.
    if (!ownFile)
        UsedOwnFile = false;
    return true;
}

} // namespace Common_Types_Reports

void SetReportPrinterList(TReportPrinterList List)
{
    Common_Types_Reports::printerList() = std::move(List);
}

QString ReportTemplatePath(const QString& FileName)
{
    // The folder strings are joined to the name as they are, so they must end with a separator.
    // The path in ReportsPath is returned even when no file is there.
    if (!EditedReportsPath.isEmpty()) {
        const QString edited = EditedReportsPath + FileName;
        if (QFileInfo(edited).isFile())
            return edited;
    }
    return ReportsPath + FileName;
}

void RunReportDesigner(const QString& File, report::Report* Data, QWidget* Parent)
{
    // The designer lives on the stack, so runDesigner must be done with it when it returns.
    report::ReportDesigner designer(File, Data, Parent);
    designer.setTemplateFolders(ReportsPath, EditedReportsPath);
    report::runDesigner(designer);
}

// For Rep_403 with Kind 0 in a left-to-right interface the suffixes tried are "_e", then "e", then
// none; Kind 2 skips the bare "e". The returned path may still not exist, which loadChosenTemplate
// checks. UsedOwnFile is set to false on the fallback and never to true.
QString ChooseReportTemplateFile(const QString& TemplateName, int Kind, bool* UsedOwnFile)
{
    namespace ctr = Common_Types_Reports;
    QString file;
    if (Kind == 1) {
        file = ctr::templateFile(TemplateName, QString());
    } else if (Kind == 2) {
        file = ctr::templateFile(TemplateName, QStringLiteral("_e"));
    } else if (ApplicationIsRightToLeft()) {
        file = ctr::templateFile(TemplateName, QString());
    } else {
        file = ctr::templateFile(TemplateName, QStringLiteral("_e"));
        if (!QFileInfo(file).isFile())
            file = ctr::templateFile(TemplateName, QStringLiteral("e"));
    }
    if (!QFileInfo(file).isFile()) {
        file = ctr::templateFile(TemplateName, QString());
        if (UsedOwnFile)
            *UsedOwnFile = false;
    }
    return file;
}

QString FirmPhoneLine()
{
    return FirmPhoneLine(!ApplicationIsRightToLeft());
}

QString FirmPhoneLine(bool English)
{
    namespace ctr = Common_Types_Reports;
    const TFirmInfo& firm = SetupData.FirmInfo;
    // A number the office never set (the Arabic placeholder) is none on an English document.
    const QString phone = English && ctr::firmPlaceholder(firm.Phone, 102) ? QString() : firm.Phone;
    const QString fax = English && ctr::firmPlaceholder(firm.Fax, 103) ? QString() : firm.Fax;
    // Phone 12 and fax 34 give "Phone: 12  Fax: 34" in English; one alone has no gap, and two
    // blank values give an empty line.
    QString line;
    if (!phone.trimmed().isEmpty())
        line = (English ? QStringLiteral("Phone:") : QStringLiteral("هاتف:")) + QLatin1Char(' ') + phone;
    if (!fax.trimmed().isEmpty()) {
        if (!line.isEmpty())
            line += QStringLiteral("  ");
        line += (English ? QStringLiteral("Fax:") : QStringLiteral("فاكس:")) + QLatin1Char(' ') + fax;
    }
    return line;
}

bool LoadReportTemplate(report::Report& Report, const QString& TemplateName, int PrinterIndex, int Kind)
{
    namespace ctr = Common_Types_Reports;
    bool ownFile = true;
    const bool loaded = ctr::loadChosenTemplate(Report, TemplateName, Kind, ownFile, [PrinterIndex](report::Template& tpl) {
        // -1 keeps the printer stored in the template.
        if (PrinterIndex == -1)
            return;
        const QStringList printers = ctr::systemPrinters();
        // With three printers, index 1 takes the second, while 3 or -2 falls back to the first.
        // With no printers at all the template's own stays.
        if (PrinterIndex >= 0 && PrinterIndex < printers.size())
            tpl.page.printer = printers.at(PrinterIndex);
        else if (!printers.isEmpty())
            tpl.page.printer = printers.first();
    });
    if (loaded)
        ctr::setStandardVariables(Report);
    return loaded;
}

bool LoadReportTemplateWithVars(report::Report& Report, const QString& TemplateName, const QStringList& VarNames,
                                const QStringList& VarValues, int Kind, bool& UsedOwnFile)
{
    namespace ctr = Common_Types_Reports;
    if (!ctr::loadChosenTemplate(Report, TemplateName, Kind, UsedOwnFile, nullptr))
        return false;
    ctr::setStandardVariables(Report);
    // Pairs names and values by position and stops at the shorter list: three names with two
    // values set two variables.
    for (qsizetype i = 0; i < VarValues.size() && i < VarNames.size(); ++i)
        Report.setVariable(VarNames.at(i), report::Value(VarValues.at(i)));
    return true;
}
