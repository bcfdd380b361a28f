#pragma once
// Unit Common_Types, the report-template loader. Report windows never open
// template files themselves: they ask the loader, which picks the file of the
// language among the office's edited templates (EditedReportsPath) or else the
// shipped ones in Reports/ beside the client (ReportsPath), loads it into the
// window's report, optionally chooses the printer and sets the standard
// variables every template may print:
//
//   "FirmName", "_FirmName", "FirmName_"   SetupData.FirmInfo.FirmName
//   "Address",  "_Address",  "Address_"    SetupData.FirmInfo.Address
//   "Phone",    "_Phone",    "Phone_"      the phone and fax line (FirmPhoneLine)
// in the document's language: a name or address the office never set (still the
// new database's Arabic placeholder) prints "Firm name" / "Address" on an English
// document, and the phone line's words are the document's.
//   "AppName",  "_AppName",  "AppName_"    the program's name (AppName)
//   "CRFooter1".."CRFooter5", "DebFooter1".."DebFooter5"   the firm's footer lines
//
// Every variable is a text value: the engine prints it as it stands and never
// evaluates it, so a firm name such as "Ali's" needs no quoting.
//
//   report::Report Rep;
//   if (LoadReportTemplate(Rep, QStringLiteral("411"))) {       // printer -1, kind -1
//       Rep.setDataSet(QStringLiteral("dbx"), &dbx);
//       Rep.setVariable(QStringLiteral("TotalCost"), report::Value(Contract.TotalCost));
//       report::showPreview(Rep.prepare(), parent);
//   }
//
// File names: the template name (a key such as "403" or "441-1"), then
// report::TemplateExtension for the Arabic layout, "_e" and the extension for
// the English one; "<name>e" and the extension is the older English name.
// Kind 1 asks for the Arabic file, 2 for the English file, any other value
// (callers pass -1) for the file of the interface language: in Arabic only
// "<name>.nrt"; in English "<name>_e.nrt", else "<name>e.nrt". When the file
// asked for does not exist the Arabic file is taken. An English report that
// had to take the Arabic file prints it mirrored (report::Template::mirrored):
// the layout turned for left-to-right, the tables' titles in English.

#include "Report.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// A template file by its name ("403_e.nrt"): the office's edited one when there
// is one, else the shipped one (whether or not that exists).
QString ReportTemplatePath(const QString& FileName);

// Opens the report designer on File (modally, report::runDesigner) with the
// data sets and variables of Data for its preview; what it saves goes among
// the edited templates, never over a shipped one.
void RunReportDesigner(const QString& File, report::Report* Data, QWidget* Parent);

// The path of the template file the loader takes for TemplateName and Kind,
// by the rule above. When the final fallback (the Arabic file) had to be
// taken, *UsedOwnFile is set False; otherwise it is left as it is. The path
// is returned whether or not that file exists.
QString ChooseReportTemplateFile(const QString& TemplateName, int Kind, bool* UsedOwnFile = nullptr);

// Loads the template into Report. PrinterIndex -1 keeps the printer the
// template names; another value chooses that entry of the system's printer
// list, or its first printer when there is no such entry (none at all: the
// template's printer stays). Returns False after showing "Can't load report
// file." (ShowError) with the file's path on its second line and, for a file
// that exists but cannot be read, the engine's "<file>:<line>: <what>" on a
// third; then nothing in Report is changed and no variable is set. Never throws.
bool LoadReportTemplate(report::Report& Report, const QString& TemplateName, int PrinterIndex = -1,
                        int Kind = -1);

// The same without printer selection, and with the caller's variables set
// after the standard ones: VarNames[i] receives the text VarValues[i] (a
// value without a name is ignored). UsedOwnFile is set False when the final
// fallback file had to be used and is left unchanged otherwise (callers set
// it True first); the template is then already mirrored as above.
bool LoadReportTemplateWithVars(report::Report& Report, const QString& TemplateName, const QStringList& VarNames,
                                const QStringList& VarValues, int Kind, bool& UsedOwnFile);

// The phone and fax line of the firm in the interface language: "Phone: 123",
// "Fax: 456", "Phone: 123  Fax: 456" (two blanks), or "" when both are blank.
// A document prints it in its own language (English or not); on an English one
// a number the office never set (the Arabic placeholder) is left out.
QString FirmPhoneLine();
QString FirmPhoneLine(bool English);

// The system's printer names as the loader sees them. Tests (and a program
// without print support) install their own; an empty function restores
// QPrinterInfo::availablePrinterNames.
using TReportPrinterList = std::function<QStringList()>;
void SetReportPrinterList(TReportPrinterList List);
