#pragma once
// Unit Master_Layout, the fleet board TMasterLayout ("MasterLayout"): the
// window behind every other window of the main window's MDI area with one
// tile (TVehicle) per vehicle of the branches the current user may see.
//
// The board's jobs live in four units: Master_Layout.cpp (the window, its
// build and recomputation, the tiles, the board's size and clock),
// Master_Layout_Hint.cpp (the hover panel), Master_Layout_Menu.cpp (the tile
// menu, the board's keys, what a double click opens) and Master_Layout_Drag.cpp
// (the mouse: selecting and dragging tiles); Master_Layout_Geometry.h holds
// the grid and frame sizes they share.
//
// The fleet windows reach the board through the program-wide MasterLayout;
// the master-data windows, which do not include the fleet library, through
// the board's link in the shell's registry (BoardReloadVehicle and the rest,
// Common_Types_Registries.h):
//
//   if (MasterLayout)
//       if (TVehicle* tile = MasterLayout->FindVehicle(VehicleId))
//           tile->Reload();                       // after saving a contract, a check-in, a voucher …
//   MasterLayout->ReloadVehicle(VehicleId);       // after saving a vehicle
//   MasterLayout->RefreshVehicle(VehicleId);      // reload the tile if the board has it
//   MasterLayout->RefreshLayout();                // the whole board again (refresh button, branches)
//
// Every build recomputes every vehicle and writes CurrentVehiclesInfo.
// Workstations logged in as the same user take turns through that user's
// settings 110..114 (Recalc_StartDate .. Recalc_TimeOut): a workstation that
// finds another one's recomputation under way waits for its end, or for the
// time-out, pausing between rounds with the event loop running.
//
// The tile menu's windows are reached by name through the fleet entry
// registry (Fleet_Entries.h); a window not built yet says so.

#include "Client_Main_Form.h"
#include "Layout_Unit_Vehicle.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <QHash>

#include <vector>

class QAction;
class QMenu;
class QTimer;
class QMdiArea;
class Tx11Form;
class Tx11Label;
class Tx11Panel;

// The hover and selection frames: an outline around a tile, never in the mouse's way.
class TBoardFrame : public QWidget {
    Q_OBJECT
public:
    TBoardFrame(QWidget* parent, const QColor& pen, int penWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_pen;
    int m_penWidth;
};

class TMasterLayout : public TBoardWindow {
    Q_OBJECT
public:
    explicit TMasterLayout(QWidget* parent = nullptr);
    ~TMasterLayout() override;

    // Components.
    TBoardFrame* Box;   // hover frame 56×72
    TBoardFrame* Box1;  // selection frame 56×72, navy pen 3 wide
    Tx11Panel* HinTx11Panel;
    Tx11Form* Fx;
    QMenu* opMenu;
    QTimer* Timer1;  // 60 s: rebuild at midnight
    Tx11Panel* UniTx11Panel;
    Tx11Panel* RenTx11Panel;
    Tx11Label *lblStatusText1, *lblStatusText2, *lblStatusText3, *lblStatusText4;
    Tx11Label *lblVehicleTitle, *lblYearlyRate, *lblDailyRate, *lblMonthlyRate;
    Tx11Label *lblRent, *lblDamages, *lblDisc, *lblTotal, *lblCredits, *lblDues;
    Tx11Label* lblOwner;
    QAction *opRent, *opTour, *opEditRent, *opCheckIn, *opPayments, *opFailures, *opInvoice;
    QAction *opChangeToFree, *opChangeToNA, *opChangeToPreparing;
    QAction *opEdit, *opDelete, *opContractsList, *opDamagesHistory;

    // ---- Build and recomputation ----
    void BuildLayout() override;
    void RefreshLayout() override;
    void RecalculateAll();
    TVehicle* CreateTile(int VehicleId, bool Append);
    void FreeTiles();
    TVehicle* FindVehicle(int VehicleId) const;
    void SelectVehicle(TVehicle* Tile);
    void ReloadVehicle(int VehicleId);
    void RefreshVehicle(int VehicleId);
    // Sizes the board to the main window and its lowest tile; nothing before the
    // board was first built (the main window resizes before anyone logged in).
    void ResizeLayout() override;
    void NewVehiclePosition(int& X, int& Y);
    void WaitForOtherClient(bool& Finished, bool& TimedOut);
    void StartRecalc();
    void EndRecalc();
    void LoadVehicles();

    // ---- Interaction ----
    void ShowVehicleHint(TVehicle* Tile, bool Force);
    void HideVehicleHint() override;
    void PositionHint();
    void FillHint();
    void ClearHint();
    void InitHint();
    void UpdateMenuItems();
    void Menu_Click(QAction* Item);
    void DeleteVehicle(int VehicleId, bool Ask, bool FromDatabase);
    // The board's key handler: a shortcut of the tile menu with a tile selected.
    bool HandleKey(QKeyEvent* event);
    // Timer1 (every 60 s): the board is built again when the server's clock shows 00:00.
    // While a dialog or a menu is open (it may hold a tile, which the rebuild frees)
    // the rebuild waits for a later round with none; before the first build the timer
    // does nothing.
    void Timer1Timer();

    const std::vector<TVehicle*>& Tiles() const { return m_tiles; }
    TVehicle* SelectedVehicle() const { return m_selected; }
    TVehicle* HintVehicle() const { return m_hintTile; }

    // Lets a close through (the main window closes the board itself, at a
    // change of user and at the end of the program).
    void AllowClose() { m_allowClose = true; }

    // Seams of the recomputation protocol. Pause runs between two rounds of
    // the wait (1 s with the event loop running); Terminate ends the program
    // (messages 9 and 10); MainWindow is disabled during a build.
    std::function<void(int Milliseconds)> Pause;
    std::function<void()> Terminate;
    int WaitPauseMs = 1000;

    // The area the board fills: the MDI area's visible width and height, or the parent's.
    struct TBoardArea {
        int ClientWidth = 0;
        int ClientHeight = 0;
        int Margin = 21;
    };
    std::function<TBoardArea()> BoardArea;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHintPanel();
    void buildMenu();
    void setTexts();
    void build(bool initial);
    void tileMouseDown(TVehicle* tile, QMouseEvent* event);
    void tileMouseMove(TVehicle* tile, QMouseEvent* event);
    void boardMouseUp();
    void tileDoubleClick(TVehicle* tile);
    void tileContextMenu(TVehicle* tile, const QPoint& globalPos);
    void sendToBack();
    void removeTile(TVehicle* tile);
    void setBoardSize(int w, int h);
    TBoardArea boardArea() const;
    int maxUserGy() const;
    QWidget* mainWindow() const;

    std::vector<TVehicle*> m_tiles;
    // During a rebuild, the tiles of the board before it by vehicle, taken
    // again by CreateTile for the same vehicles (made anew, a tile costs far
    // more than its reload); those left are freed at the end.
    QMultiHash<int, TVehicle*> m_spareTiles;
    void freeSpareTiles();
    // The tile of the vehicle for a build, above the tiles taken before it,
    // the frames and the hover panel left where they are (raiseFrames).
    TVehicle* takeTile(int VehicleId, bool Append);
    void raiseFrames();
    // Tiles stack in the order they were made or raised: each tile's turn in
    // that order, so that a tile already above the one taken before it is not
    // raised again (a raise costs a pass over all the board's widgets).
    QHash<const TVehicle*, quint64> m_stackTurn;
    quint64 m_lastTurn = 0;
    QPointer<TVehicle> m_selected;
    TVehicle* m_hintTile = nullptr;
    bool m_dragging = false;
    QPoint m_dragStart;
    bool m_skipMouseDown = false;
    bool m_allowClose = false;
    bool m_building = false;  // a build waits with the event loop running: no second one meanwhile
    bool m_built = false;     // a build has completed: the board may call the server on its own
    bool m_midnightDue = false;
};

// Makes the fleet board the main window's board (SetBoardFactory); the
// program calls it before the main window is created.
void RegisterFleetBoard();

// Makes the board's link in the shell's registry (RegisterFleetBoard and every
// new board call it): the vehicles and tours windows reach the board through it.
namespace Master_Layout {
// What still needs the vehicle (tour prices, contracts, maintenance entries),
// for the refusal to delete it: "\r\n" and "Used by: contracts, maintenance
// history." (in the interface's language); empty when nothing does. The one
// in-use test of the board's deletion and of the vehicles window.
QString VehicleUsesText(int VehicleId);
void RegisterLink();
} // namespace Master_Layout

// The board of the program (nullptr when none).
extern QPointer<TMasterLayout> MasterLayout;
