#pragma once
// Unit Common_Types, the program-wide registries of the workstation:
//
//   - the screens for which rights can be granted (key, English and Arabic
//     caption); the rights editors list them, and a login without a rights
//     text grants every one of them;
//   - the commands: opening routines registered under a name, which a main
//     menu item with tag 100 runs by the name in its hint;
//   - the hot keys of the main window's popup menus and of the fleet board's
//     tile menu;
//   - the fleet board and the tour picker as the other windows reach them
//     (the board's library and the master-data library do not include each
//     other: each hands over its part here when the program starts).
//
// The screens and the commands are fixed tables, registered once, in their
// table order, by RegisterClientRegistries() before the main window exists
// (program entry and tests). A command whose window has not been built yet
// is registered with a routine that says so; the unit that builds the window
// hands over its routine with RegisterProcedure under the same name, which
// takes the command's place in the table:
//
//     // in the window's unit
//     void RegisterColorsWindow() { RegisterProcedure("ColorsList", [] { ShowListColors(); }); }
//
// and the program calls that registration at start-up, after
// RegisterClientRegistries(). Main thread only.

#include "T11_Controls_HotKeys.h"

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QObject;

// ---------------------------------------------------------------------------
// Screens

struct TScreen_List {
    QString Key;
    QString ScreenNameE;
    QString ScreenNameA;
};

// Appends one screen (keys need not be unique).
void RegisterScreen(const QString& Key, const QString& CaptionE, const QString& CaptionA);
// The caption of the first screen with exactly this key in the application's
// language (Arabic when right-to-left); empty when none.
QString ScreenCaption(const QString& Key);
// Every screen in registration order.
const QList<TScreen_List>& ScreenList();

// ---------------------------------------------------------------------------
// Commands

using TProcedure = std::function<void()>;

struct ProcListItemRec {
    QString Name;
    TProcedure Proc;
    bool Available = true;  // false while the command's window is not built yet
};

// Registers a command (after the fixed table, which it registers when that
// has not happened yet). When a command of the same name (ignoring letter
// case) is still waiting for its window, the routine takes its place;
// otherwise the command is appended.
void RegisterProcedure(const QString& Name, TProcedure Proc);
// Runs the first command whose name equals Name ignoring letter case; none:
// the error box "The specified procedure [" + Name + "] not registered.".
// The routine's own exceptions reach the caller.
void RunProcedure(const QString& Name);
// Every command in registration order.
const QList<ProcListItemRec>& ProcedureList();
// The message of a command whose window is not built yet, and its text.
void ShowWindowNotAvailable();
QString WindowNotAvailableText();

// ---------------------------------------------------------------------------
// Hot keys

struct HotKeyRecord {
    QString Name;   // the object name of a menu item (QAction)
    TShortCut Key;  // 0 for an item without a shortcut
};

// The shortcut of a menu item: its property "ShortCut" when set, else its
// QAction shortcut converted.
TShortCut MenuItemShortCut(const QAction* item);
// Gives a menu item its shortcut (property and the shown key sequence).
void SetMenuItemShortCut(QAction* item, TShortCut key);

// Append the menu's top-level items (sub-menu items are not visited) to the
// main window's or the board's list. Every call appends.
void RegisterMainHotKeys(QMenu* Menu);
void RegisterBoardHotKeys(QMenu* Menu);
// The first record with this shortcut, looked up by name among the objects
// of the main window (resp. the current board window); nullptr when no record
// carries it or the window no longer has such an item.
QAction* FindMainMenuItemByShortCut(TShortCut ShortCut);
QAction* FindBoardMenuItemByShortCut(TShortCut ShortCut);
const QList<HotKeyRecord>& MainHotKeys();
const QList<HotKeyRecord>& BoardHotKeys();
// The windows the two lookups search: the main window (set when it is
// created) and the current fleet board (set when a board is created).
void SetMainHotKeyOwner(QObject* MainForm);
void SetBoardHotKeyOwner(QObject* Board);

// ---------------------------------------------------------------------------
// The fleet board, for the windows that keep its tiles in step (the vehicles
// and tours windows). The board's unit hands over its link (RegisterBoardLink,
// when the board is registered and whenever a board is made); until then a
// vehicle counts as in use (nothing is deleted that the board's rules might
// keep) and the other calls do nothing.

struct TBoardLink {
    // What still needs the vehicle, for the refusal to delete it: "\r\n" and
    // "Used by: contracts, maintenance history."; empty when nothing does.
    std::function<QString(int VehicleId)> VehicleUsesText;
    // Where a new vehicle's tile goes (0, 0 without a board).
    std::function<void(int& X, int& Y)> NewVehiclePosition;
    // The vehicle's tile read again / taken off the board (no board, no tile: nothing).
    std::function<void(int VehicleId)> ReloadVehicle;
    std::function<void(int VehicleId)> RemoveVehicleTile;
    // The names the vehicle's tile shows; false when the board does not show it.
    std::function<bool(int VehicleId, QString& TitleA, QString& TitleE)> VehicleTitles;
};
void RegisterBoardLink(TBoardLink Link);

QString BoardVehicleUsesText(int VehicleId);
bool BoardVehicleInUse(int VehicleId);
void BoardNewVehiclePosition(int& X, int& Y);
void BoardReloadVehicle(int VehicleId);
void BoardRemoveVehicleTile(int VehicleId);
bool BoardVehicleTitles(int VehicleId, QString& TitleA, QString& TitleE);

// The vehicle record that the board's "Edit" and double click open (the
// board's entry "EditVehicle"), handed over by the vehicles window; none
// registered: the message that the window is not available yet.
void RegisterVehicleRecord(std::function<void(int VehicleId)> Open);
void OpenVehicleRecord(int VehicleId);

// The icon file of a class picture in a status folder: <program folder>
// Graphics/<StatusCode>/Room_<NN>.ico, the number with at least two digits
// ("Normal", "Preparing", "NA", "Rent", "Late": the board's status words).
QString VehicleIconFileName(const QString& StatusCode, int Image_ID);

// ---------------------------------------------------------------------------
// The tour picker, for the contract editor's legs (the master-data windows
// hand it over with RegisterSelectTour). SelectTour lists every tour of the
// vehicle, SelectTourFrom only those that start in FromAreaId (0 or less:
// every tour). Both return the chosen tour's number and store it in TourId:
// 0 when OK was chosen on an empty list, -1 when the picker was cancelled
// (Cancel, Esc or closing it) or is not registered yet (which says so).

using TSelectTourProc = std::function<int(int VehicleId, int FromAreaId, int& TourId)>;
// The picker's procedure (one for the program).
TSelectTourProc& SelectTourProcedure();
int SelectTourFrom(int VehicleId, int FromAreaId, int& TourId);
int SelectTour(int VehicleId, int& TourId);

// ---------------------------------------------------------------------------

// Registers the screens (35) and the commands (39) in their fixed order; a
// second call does nothing.
void RegisterClientRegistries();
// Empties all four registries (tests, end of program).
void ClearClientRegistries();
