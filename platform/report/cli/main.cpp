// norvanta-report: renders a report template with a data file to PDF, or shows it in
// the preview window. Used by the tests and by whoever writes templates.
//
//   norvanta-report TEMPLATE [--data FILE.json] [--var NAME=TEXT]... [--mirror]
//                   (--output FILE.pdf | --preview)

#include "Report.h"
#include "ReportError.h"
#include "ReportOutput.h"
#include "ReportPreview.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTextStream>

#include <cstdio>

// The exit code tells a script what went wrong: 2 for a wrong command line, 1 for an Exception
// while loading, preparing or writing, whose message goes to stderr, and 0 on success. The steps
// run in the order template, mirroring, data file, --var, so a variable from the command line is
// set after those of the data file.
int main(int argc, char** argv)
{
    // Render without a display when there is none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        // Qt picks its platform plugin when the QApplication is constructed, so this has to stay
        // before it. A QT_QPA_PLATFORM given by the caller is left alone.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("norvanta-report"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a Norvanta report template with a data file."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("template"), QStringLiteral("The template file (.nrt)."));
    const QCommandLineOption dataOption({QStringLiteral("d"), QStringLiteral("data")},
                                        QStringLiteral("JSON file with data sets and variables."), QStringLiteral("file"));
    const QCommandLineOption varOption(QStringLiteral("var"), QStringLiteral("Sets a text variable (repeatable)."),
                                       QStringLiteral("name=text"));
    const QCommandLineOption mirrorOption(QStringLiteral("mirror"),
                                          QStringLiteral("Print the template in its other language, mirrored."));
    const QCommandLineOption outputOption({QStringLiteral("o"), QStringLiteral("output")},
                                          QStringLiteral("The PDF file to write."), QStringLiteral("file"));
    const QCommandLineOption previewOption(QStringLiteral("preview"), QStringLiteral("Show the preview window."));
    parser.addOptions({dataOption, varOption, mirrorOption, outputOption, previewOption});
    // process() ends the program by itself for --help and for an unknown option, so the checks
    // below deal only with a command line that parsed.
    parser.process(app);

    QTextStream err(stderr);
    const QStringList args = parser.positionalArguments();
    // Exactly one template is needed, and at least one of --output and --preview. Giving both is
    // allowed and is handled in the preview branch below.
    if (args.size() != 1 || (!parser.isSet(outputOption) && !parser.isSet(previewOption))) {
        err << "usage: norvanta-report TEMPLATE [--data FILE.json] [--var NAME=TEXT]... [--mirror] "
               "(--output FILE.pdf | --preview)\n";
        return 2;
    }

    try {
        report::Report rep;
        rep.loadTemplate(args[0]);
        if (parser.isSet(mirrorOption)) {
            rep.setTemplate(rep.reportTemplate().mirrored());
        }
        if (parser.isSet(dataOption)) {
            const QString path = parser.value(dataOption);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                throw EReportError(QStringLiteral("Cannot read the data file %1: %2").arg(path, file.errorString()));
            }
            report::Variables vars;
            try {
                // The data sets go straight into the report, while the variables are gathered in
                // vars and handed over after the load has succeeded.
                report::loadDataFile(file.readAll(), rep.dataSets(), vars);
            } catch (const Exception& e) {
                // The loader is given bytes, not a file name, so the path is put in front of its
                // message here.
                throw EReportError(QStringLiteral("%1: %2").arg(path, e.message()));
            }
            rep.setVariables(vars);
        }
        for (const QString& v : parser.values(varOption)) {
            const int eq = int(v.indexOf(u'='));
            // -1 means there is no '=' and 0 means the name is empty. Only the first '='
            // separates: "a=b=c" sets a to "b=c", and "a=" sets a to an empty text.
            if (eq <= 0) {
                err << "--var needs NAME=TEXT, not \"" << v << "\"\n";
                return 2;
            }
            // The value is a Text even when it looks like a number: "--var Total=5" gives the text
            // "5", not an Integer.
            rep.setVariable(v.left(eq), report::Value(v.mid(eq + 1)));
        }
        if (!parser.isSet(previewOption)) {
            // Written page by page: a long report is never held whole.
            if (parser.isSet(outputOption)) {
                const int pages = report::exportPdf(rep, parser.value(outputOption));
                QTextStream(stdout) << parser.value(outputOption) << ": " << pages << " page(s)\n";
            }
        } else {
            // The preview needs the prepared pages in memory, so with --output as well the PDF is
            // made from the same pages instead of preparing the report twice.
            const report::PreparedReport prepared = rep.prepare();
            if (parser.isSet(outputOption)) {
                report::exportPdf(prepared, parser.value(outputOption));
                QTextStream(stdout) << parser.value(outputOption) << ": " << prepared.pageCount() << " page(s)\n";
            }
            report::showPreview(prepared);
        }
    } catch (const Exception& e) {
        err << "norvanta-report: " << e.message() << "\n";
        return 1;
    }
    return 0;
}
