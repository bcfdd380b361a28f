#pragma once
// The program entry of NorvantaClient, as a routine so that tests and the
// benchmark can run the real start-up:
//
//     int main(int argc, char** argv)
//     {
//         QApplication app(argc, argv);
//         return RunNorvantaClient(argc, argv);
//     }
//
// It sets the home folder ("--home DIR"), installs the message box and the
// application font, registers the screens and commands, creates the data
// module and the main window (maximised) with its first, empty board, and
// runs the message loop; the main window's timer starts the connection.
//
// The units of later windows hand over their routines in main() before the
// call (RegisterProcedure, RegisterMenuRoutine, SetBoardFactory; see
// Client_Main_Form.h), e.g. `RegisterMasterDataWindows();`.

#include <functional>

class TClientMainForm;
class TClientStartupInteraction;

struct TClientProgramOptions {
    // The start-up's dialogs; nullptr for the real ones.
    TClientStartupInteraction* Interaction = nullptr;
    // Called once the main window exists (registrations of later units,
    // benchmarks); may be empty.
    std::function<void(TClientMainForm&)> OnMainWindow;
    // Show the main window maximised (off for benchmarks and tests).
    bool ShowMaximized = true;
};

// Needs the QApplication; returns the exit code of the message loop. An
// error escaping the start-up ends the program with a message on stderr and 1.
int RunNorvantaClient(int argc, char** argv, const TClientProgramOptions& Options = {});

// Every window of the program, the ones inside the main window included, carries the program's own icon
// (Graphics/Norvanta.png), not the toolkit's; without that file the windows keep what they have.
void UseProgramIcon();
