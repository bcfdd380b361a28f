#pragma once
// Unit Common_Types, the program-wide registries of the workstation:
//
//   - the screens for which rights can be granted (key, English and Arabic
//     caption); the rights editors list them, and a login without a rights
//     text grants every one of them;
//   - the commands: opening routines registered under a name, which a main
//     menu item with tag 100 runs by the name in its hint;
//   - the hot keys of the main window's popup menus and of the fleet board's
//     tile menu.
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
// The message of a command whose window is not built yet.
void ShowWindowNotAvailable();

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

// Registers the screens (35) and the commands (39) in their fixed order; a
// second call does nothing.
void RegisterClientRegistries();
// Empties all four registries (tests, end of program).
void ClearClientRegistries();
