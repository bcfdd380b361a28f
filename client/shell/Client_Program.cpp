/*
 * Starts the client: sets up the toolkit and the shared registries, builds the data module and the
 * main window, then runs the message loop until it ends. The registries are filled before the
 * window is constructed, and OnMainWindow runs before it is shown. Exceptions caught on the way
 * are written to stderr and give exit code 1.
 */
#include "Client_Program.h"

#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Data_Module_Connection.h"
#include "Errors.h"
#include "Progress_Bar_Window.h"
#include "T11_Form_Msg.h"
#include "T11_Gui.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QScreen>
#include <QTextStream>

void UseProgramIcon()
{
    const QString icon = GraphicsPath + QStringLiteral("Norvanta.png");
    if (QFile::exists(icon))
        QApplication::setWindowIcon(QIcon(icon));
}

int RunNorvantaClient(int argc, char** argv, const TClientProgramOptions& Options)
{
    QTextStream err(stderr);
    try {
        InitT11(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Norvanta System"));
        QApplication::setApplicationDisplayName(QStringLiteral("Norvanta System"));
        UseProgramIcon();
        ApplyApplicationFont();
        UseProgressWindows();
        InstallMessageBoxPresenter();
        RegisterClientRegistries();

        // Declared before the form, so the form is destroyed first and the data module outlives
        // it.
        NorvantaClient::TDM dm;
        TClientMainForm form(Options.Interaction);
        if (Options.OnMainWindow)
            Options.OnMainWindow(form);
        if (Options.ShowMaximized) {
            form.showMaximized();
            // Without a window manager "maximised" changes nothing: the
            // window then takes the screen's free area itself.
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect area = screen->availableGeometry();
                // Integer arithmetic: on a free area 1920 wide the limit is 1728, so a form 1700
                // wide takes the whole area and one 1800 wide keeps its size.
                if (form.width() < area.width() * 9 / 10)
                    form.setGeometry(area);
            }
        }
        else
            form.show();
        form.CreateEmptyBoard();
        return QApplication::exec();
    } catch (const Exception& e) {
        err << "NorvantaClient: " << e.message() << '\n';
    } catch (const std::exception& e) {
        err << "NorvantaClient: " << QString::fromUtf8(e.what()) << '\n';
    }
    return 1;
}
