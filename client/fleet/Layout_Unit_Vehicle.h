#pragma once
// Unit Layout_Unit, the vehicle tile: one vehicle on the fleet board, a 48×48
// picture of its class in the colour of its status, placed where the current
// user last put it, with everything the board, the hover panel, the tile menu
// and the contract documents need to know of the vehicle and its running
// contract.
//
//   TVehicle* tile = MasterLayout->FindVehicle(VehicleId);   // the board's tile
//   tile->Reload();                  // after a window changed the vehicle or its contract
//   tile->Contract.Dues;             // the running contract's figures
//   tile->StaticInfoRec.Plate_id;    // master data with its lookup names
//
// Reload = LoadData (the vehicle's row with its lookups, the user's position,
// the contract), UpdateStatus (the displayed status from the server's clock,
// the contract's amounts), SaveStatusInfo (the vehicle's row of
// CurrentVehiclesInfo) and Redraw (icon and place).
//
// Status_ID is the stored status (0 available, 1 preparing, 2 not available,
// 3 rented); ActualStatus_ID the displayed one, 4 (late) for a rented vehicle
// whose agreed return lies before the server's clock, 255 before any status
// was set.

#include "Currency.h"
#include "Layout_Unit_Contract.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace Layout_Unit {
// An SQL text literal: single quotes, inner quotes doubled.
QString QuotedStr(const QString& S);
// The board's status words, which are also the icon folders: "Normal",
// "Preparing", "NA", "Rent", "Late"; empty outside 0..4.
QString StatusCodeWord(int Status);

// The joined select of a vehicle row (its lookups' names and the current
// user's Gx, Gy), before its Where condition.
QString VehicleInfoSelect();

// A vehicle's CurrentVehiclesInfo row as a reload writes it: the select of
// its columns in the order of the row's literals (up to its Where), and the
// literals of the current record of that select, each as the reload writes
// it (a null column gives a null text, which no literal equals). The last two
// are the stamp (LastUpdate_Date, LastUpdate_Time).
QString StatusRowSelect();
QStringList StatusRowLiterals(const ClientDataSet& ds);
constexpr int StatusStampLiterals = 2;
// The write updates a vehicle's CurrentVehiclesInfo row.
bool IsStatusUpdate(const TRowWrite& Row);
} // namespace Layout_Unit

// Where a tile's reload reads the vehicle's rows and sends what it writes.
// These defaults ask the server vehicle by vehicle and write at once (a tile's
// own reload); the board's build answers from a few queries of the whole board
// and sends the writes in one batch (Layout_Unit_Board.h). Both feed the same
// Reload, so a tile comes out the same either way.
class TVehicleReads : public TContractReads {
public:
    // The vehicle's joined row (VehicleInfoSelect) as the current record; an
    // empty data set when there is none.
    virtual const ClientDataSet& VehicleRow(int VehicleId);
    // The current user has a row for the vehicle in UserVehicleLocation; Gx, Gy
    // its position as the look-ups answer it (a null reads 0).
    virtual bool UserPlace(int VehicleId, int& Gx, int& Gy);
    // The vehicle's own Gx, Gy (Vehicles), where a user without a row starts
    // (a null reads 0).
    virtual void VehiclePlace(int VehicleId, int& Gx, int& Gy);
    // The vehicle has its row in CurrentVehiclesInfo.
    virtual bool HasStatusRow(int VehicleId);
    // The server's date and time.
    virtual void ServerClock(int& D, int& T);
    // A row of the vehicle's: its statement goes to the server at once; a
    // refusal shows the server's text.
    virtual void Write(const TRowWrite& Row);

private:
    ClientDataSet m_vehicle;
};

// While one lives (a board's build), each picture file the tiles show is
// looked at on disk once: a build shows the same few pictures on every tile.
// Otherwise every LoadIcon looks whether its file is still there.
class TTilePicturesOnce {
public:
    TTilePicturesOnce();
    ~TTilePicturesOnce();
    TTilePicturesOnce(const TTilePicturesOnce&) = delete;
    TTilePicturesOnce& operator=(const TTilePicturesOnce&) = delete;
};

// A tile's caption: the 48×22 place centred under its icon, which the board
// gives no text. It shows nothing (the board shows through) and, like a label
// without text, passes presses and moves on to the board; its mouse-up goes to
// the board (the board's event filter). A plain widget: a board makes one per
// vehicle, and a text label's palette, font and text layout cost more than the
// rest of the tile.
class TVehicleCaption : public QWidget {
    Q_OBJECT
public:
    explicit TVehicleCaption(QWidget* parent);
};

// The tile: a plain widget that draws its picture centred (a picture label's
// drawing, greyed while the tile is disabled), without a text label's cost.
class TVehicle : public QWidget {
    Q_OBJECT
public:
    static constexpr int TileSize = 48;
    static constexpr quint8 NoStatus = 255;

    struct TIconInfoRec {
        int Gx = -1, Gy = -1;  // position on the board; -1, -1 = not placed yet
        int Image_ID = -1;     // the class's icon number; -1 = none
        QString StatusCode;    // status word and icon folder
    };
    struct TStaticInfoRec {
        QString Title_a, Title_e;  // maker "(" model ")"
        QString Plate_id;
        int Branch_id = -1, Owner_id = -1;
        QString Motor_id;
        int Engine = -1, Fuel_type = -1, Fuel_tank = 0;
        QString Chase_id;
        int VehicleCategory_id = -1, RefrigratorType_id = -1, RefrigratorModel_id = -1, Maker_id = -1,
            Model_id = -1, Weight_id = -1;
        Currency Weight;
        int Year_id = 0, Color_id = -1, InColor_id = -1, Condition_id = -1;
        QString License_id;
        int License_date = 0, License_Exp_date = 0;
        int Licensesource_id = -1;
        QString Photo_1, Photo_2, Photo_3;
        Currency DayRate, MonthRate, YearRate;
        QString Branch_Name_E, Owner_Name_E, Fuel_type_Name_E, Category_Name_E, RefType_Name_E, RefModel_Name_E,
            Maker_Name_E, Model_Name_E, Color_Name_E, InColor_Name_E, Condition_Name_E, Licensesource_Name_E;
        QString Branch_Name_A, Owner_Name_A, Fuel_type_Name_A, Category_Name_A, RefType_Name_A, RefModel_Name_A,
            Maker_Name_A, Model_Name_A, Color_Name_A, InColor_Name_A, Condition_Name_A, Licensesource_Name_A;
    };
    struct TStatusInfoRec {
        int Status_ID = -1;                 // stored status; -1 when null
        quint8 ActualStatus_ID = NoStatus;  // displayed status 0..4
        QString Status_Name_a, Status_Name_e;
        QString Status_Hint_1_a, Status_Hint_1_e, Status_Hint_2_a, Status_Hint_2_e;
        QString Status_Hint_3_a, Status_Hint_3_e, Status_Hint_4_a, Status_Hint_4_e;
        int Current_km = 0;
    };

    // A board tile: Board is its owner and parent, and the parent of its caption label.
    TVehicle(QWidget* Board, int VehicleId);
    // The hover panel's display tile, fixed at (Left, Top) on the panel.
    TVehicle(QWidget* Panel, int Top, int Left, int VehicleId);
    ~TVehicle() override;

    TVehicleCaption* Label() const { return m_label; }

    // The picture the tile shows; null when none.
    QPixmap pixmap() const { return m_picture; }
    void setPixmap(const QPixmap& Picture);
    // No picture.
    void clear();

    int Item_id = -1;
    TIconInfoRec IconInfoRec;
    TStaticInfoRec StaticInfoRec;
    TStatusInfoRec StatusInfoRec;
    TContract Contract;  // the running contract
    int LastUpdate_Date = 0, LastUpdate_Time = 0;

    // Every field to its default, the contract cleared (the id is kept by the constructors only).
    void Clear();
    // Every field and the whole contract from Source; nullptr clears.
    void Assign(const TVehicle* Source);
    void Reload();
    void Reload(TVehicleReads& Reads);
    // Deleted: the vehicle's row of CurrentVehiclesInfo is gone (another
    // workstation deleted the vehicle); otherwise Reload.
    void ReloadUnlessDeleted(bool& Deleted);
    void LoadData();
    void LoadData(TVehicleReads& Reads);
    void UpdateStatus();
    void UpdateStatus(TVehicleReads& Reads);
    void SetStatus(int Status);
    void SetStatus(int Status, TVehicleReads& Reads);
    void SaveStatusInfo();
    void SaveStatusInfo(TVehicleReads& Reads);
    void Redraw();
    void PlaceTile();
    void LoadIcon();
    void SavePosition();
    void SavePosition(TVehicleReads& Reads);

    // The displayed status is late for an agreed return before the server's
    // date and time. A Hijri agreed date is compared as its Gregorian day.
    static bool IsLate(int Estimated_Date_In, int Estimated_Time_In, int ServerDate, int ServerTime);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void init(QWidget* parent, int VehicleId);

    TVehicleCaption* m_label = nullptr;
    QPixmap m_picture;
};
