/*
 * Turns one vehicle's joined database row into a tile on a board: its data, its displayed status,
 * its picture and its place. A reload runs in a fixed order: the row and contract are loaded, the
 * status is worked out from them and the server's clock, the result is written to
 * CurrentVehiclesInfo, and the tile is redrawn. Reads and row writes go through a TVehicleReads
 * passed along the calls; the overloads without one make their own, which asks the server for the
 * single vehicle. Rows to write travel as lists of SQL literals whose positions match a shape's
 * column list, so the statement builders, the shapes and the code that fills the lists must keep
 * one order. Scaled pictures and status words are shared by the tiles.
 */
#include "Layout_Unit_Vehicle.h"

#include "ClientDataSet.h"
#include "Common_Types_Registries.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Layout_Unit_Fields.h"
#include "Data_Access.h"
#include "T11_Dates.h"
#include "T11_Routines.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <cmath>
#include <vector>

namespace Layout_Unit {

// Gives a text as an SQL string literal, doubling each single quote inside it so the quote does
// not end the literal. An empty text gives the two quotes alone.
QString QuotedStr(const QString& S)
{
    // Made in one piece: a board's build quotes ten texts of every vehicle,
    // most of them empty or without a quote.
    if (S.isEmpty())
        return QStringLiteral("''");
    // The count gives the exact final length: it's has 4 characters and 1 quote, so 4 + 1 + 2 = 7
    // are reserved for 'it''s' and the appends never reallocate.
    const qsizetype quotes = S.count(QLatin1Char('\''));
    QString out;
    out.reserve(S.size() + quotes + 2);
    out += QLatin1Char('\'');
    if (quotes == 0) {
        out += S;
    } else {
        for (const QChar c : S) {
            out += c;
            if (c == QLatin1Char('\''))
                out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

// The word for a status, which LoadIcon passes on to find the picture's file. A status outside 0
// to 4 gives an empty text, and LoadIcon takes that to mean no picture.
QString StatusCodeWord(int Status)
{
    static const QString words[] = {QStringLiteral("Normal"), QStringLiteral("Preparing"), QStringLiteral("NA"),
                                    QStringLiteral("Rent"), QStringLiteral("Late")};
    return Status >= 0 && Status <= 4 ? words[Status] : QString();
}

// The select of the vehicle row, left open after its joins so that the caller appends the Where
// condition; the trailing space is needed for that. The joins are outer ones, so a vehicle whose
// branch, maker or colour has no match still gives a row, with nulls for the names. Each join but
// the last closes one of the parentheses opened after From, so adding or removing a join means
// changing their number too. The user's id belongs to the last join's condition: in a Where it
// would drop the vehicles this user has no position for.
QString VehicleInfoSelect()
{
    return QStringLiteral("Select Vehicles.*, ") +
           QStringLiteral("LVehicleCategory.Name_e as Category_Name_e,LVehicleCategory.Name_a as "
                          "Category_Name_a,LVehicleCategory.Image_ID as Image_ID, ") +
           QStringLiteral("Branches.Name_a as Branch_Name_a,Branches.Name_e as Branch_Name_e, ") +
           QStringLiteral("Owners.Name_a as Owner_Name_a,Owners.Name_e as Owner_Name_e, ") +
           QStringLiteral("LFuelType.Name_A as Fuel_type_Name_A,LFuelType.Name_E as Fuel_type_Name_E, ") +
           QStringLiteral("LRefrigratorType.Name_a as RefType_Name_A,LRefrigratorType.Name_E as RefType_Name_E, ") +
           QStringLiteral("RefrigratorModels.Name_a as RefModel_Name_A,RefrigratorModels.Name_E as RefModel_Name_E, ") +
           QStringLiteral("LMaker.Name_a as Maker_Name_A,LMaker.Name_E as Maker_Name_E, ") +
           QStringLiteral("VehicleModels.Name_a as Model_Name_A,VehicleModels.Name_E as Model_Name_E, ") +
           QStringLiteral("Weights.Weight as Weight, ") +
           QStringLiteral("Color.Name_a as Color_Name_A,Color.Name_E as Color_Name_E, ") +
           QStringLiteral("InColor.Name_a as InColor_Name_A,InColor.Name_E as InColor_Name_E, ") +
           QStringLiteral("LCond.Name_a as Condition_Name_A,LCond.Name_E as Condition_Name_E, ") +
           QStringLiteral("Licensesources.Name_a as Licensesource_Name_A,Licensesources.Name_E as "
                          "Licensesource_Name_E, ") +
           QStringLiteral("UserVehicleLocation.Gx as Gx,UserVehicleLocation.Gy as Gy ") +
           QStringLiteral("From ((((((((((((( ") + QStringLiteral("Vehicles ") +
           QStringLiteral("Left Outer join LVehicleCategory ") +
           QStringLiteral("On (Vehicles.VehicleCategory_id = LVehicleCategory.Item_id)) ") +
           QStringLiteral("Left Outer join Branches ") + QStringLiteral("On (Vehicles.Branch_id = Branches.Item_id)) ") +
           QStringLiteral("Left Outer join Owners ") + QStringLiteral("On (Vehicles.Owner_id = Owners.Item_id)) ") +
           QStringLiteral("Left Outer join LFuelType ") +
           QStringLiteral("On (Vehicles.Fuel_type = LFuelType.Item_id)) ") +
           QStringLiteral("Left Outer join LRefrigratorType ") +
           QStringLiteral("On (Vehicles.RefrigratorType_id = LRefrigratorType.Item_id)) ") +
           QStringLiteral("Left Outer join RefrigratorModels ") +
           QStringLiteral("On ((Vehicles.RefrigratorType_id = RefrigratorModels.RefrigratorType_Id) and "
                          "(Vehicles.RefrigratorModel_id = RefrigratorModels.Item_id))) ") +
           QStringLiteral("Left Outer join LMaker ") + QStringLiteral("On (Vehicles.Maker_id = LMaker.Item_id)) ") +
           QStringLiteral("Left Outer join VehicleModels ") +
           QStringLiteral("On ((Vehicles.Maker_id = VehicleModels.Maker_id) and (Vehicles.Model_id = "
                          "VehicleModels.Item_id))) ") +
           QStringLiteral("Left Outer join Weights ") + QStringLiteral("On (Vehicles.Weight_id = Weights.Item_id)) ") +
           QStringLiteral("Left Outer join LColor as Color ") +
           QStringLiteral("On (Vehicles.Color_id = Color.Item_id)) ") +
           QStringLiteral("Left Outer join LColor as InColor ") +
           QStringLiteral("On (Vehicles.InColor_id = InColor.Item_id)) ") + QStringLiteral("Left Outer join LCond ") +
           QStringLiteral("On (Vehicles.Condition_id = LCond.Item_id)) ") +
           QStringLiteral("Left Outer join Licensesources ") +
           QStringLiteral("On (Vehicles.Licensesource_id = Licensesources.Item_id)) ") +
           QStringLiteral("Left Outer join UserVehicleLocation ") +
           QStringLiteral("On ((Vehicles.Item_id = UserVehicleLocation.Vehicle_id) and (UserVehicleLocation.user_id = ") +
           QString::number(CurrentUser.User_id) + QStringLiteral(")) ");
}

} // namespace Layout_Unit

namespace Layout_Unit_Vehicle {

struct StatusTexts {
    const char* nameA;
    const char* nameE;
};
// The rows a reload writes: its CurrentVehiclesInfo row (the id, the status,
// the ten texts, the six amounts, the date and time) and the user's position
// (user, vehicle, Gx, Gy), each with the statement of one row.
QString StatusInsertStatement(const QStringList& v)
{
    // Columns are named in the order of the literals: v[0] the vehicle, v[1] the status, v[2] to
    // v[11] the texts, v[12] to v[17] the amounts, v[18] and v[19] the date and time. The values
    // come already quoted or formatted and are joined as they stand.
    QString sql = QStringLiteral("Insert Into CurrentVehiclesInfo (Vehicle_ID      , ActualStatus_ID , Status_Name_a   , "
                                 "Status_Name_e   , Status_Hint_1_a , Status_Hint_1_e , Status_Hint_2_a , "
                                 "Status_Hint_2_e , Status_Hint_3_a , Status_Hint_3_e , Status_Hint_4_a , "
                                 "Status_Hint_4_e , Rent_Cost       , Discount_Amount , Damage_cost     , "
                                 "Extra_Cost      , Total_Cost      , Credits         , LastUpdate_Date , "
                                 "LastUpdate_Time )  Values ( ") +
                  v[0] + " , " + v[1] + " , ";
    for (int i = 2; i < 12; ++i)
        sql += v[i] + ", ";
    for (int i = 12; i < 18; ++i)
        sql += v[i] + " , ";
    return sql + v[18] + " , " + v[19] + " ); ";
}

// Writes the same twenty literals as the insert, in the same positions, but v[0] goes into the
// Where condition instead of being set.
QString StatusUpdateStatement(const QStringList& v)
{
    // Label i belongs to literal 2 + i, so these ten names must stay in the order of
    // StatusInsert's columns; swapping two would store one text under the other's column.
    static const char* const textColumns[] = {"Status_Name_a   = ", "Status_Name_e   = ", "Status_Hint_1_a = ",
                                              "Status_Hint_1_e = ", "Status_Hint_2_a = ", "Status_Hint_2_e = ",
                                              "Status_Hint_3_a = ", "Status_Hint_3_e = ", "Status_Hint_4_a = ",
                                              "Status_Hint_4_e = "};
    // Label i belongs to literal 12 + i: Rent_Cost takes v[12] and Credits, the sixth, takes
    // v[17].
    static const char* const moneyColumns[] = {"Rent_Cost       = ", "Discount_Amount       = ", "Damage_cost     = ",
                                               "Extra_Cost      = ", "Total_Cost      = ", "Credits         = "};
    QString sql = QStringLiteral("Update CurrentVehiclesInfo set ActualStatus_ID = ") + v[1] + " , ";
    for (int i = 0; i < 10; ++i)
        sql += QLatin1String(textColumns[i]) + v[2 + i] + " , ";
    for (int i = 0; i < 6; ++i)
        sql += QLatin1String(moneyColumns[i]) + v[12 + i] + " , ";
    return sql + QStringLiteral("LastUpdate_Date = ") + v[18] + " , " + QStringLiteral("LastUpdate_Time = ") + v[19] +
           " " + QStringLiteral("Where Vehicle_id = ") + v[0] + ";";
}

// The literals are the user, the vehicle, Gx and Gy, in the order SavePosition fills them.
QString PlaceInsertStatement(const QStringList& v)
{
    return "Insert Into UserVehicleLocation (User_id, Vehicle_id, Gx, Gy) Values ( " + v[0] + "," + v[1] + "," + v[2] +
           "," + v[3] + ")";
}

// Takes the literals in the insert's order, with the first two as the key. Both are in the
// condition because each user has a separate position for the same vehicle.
QString PlaceUpdateStatement(const QStringList& v)
{
    return "Update UserVehicleLocation set  Gx = " + v[2] + "," + "Gy = " + v[3] + " where Vehicle_id = " + v[1] +
           " and user_id = " + v[0];
}

// The column list here fixes the order for the whole unit: the two statement builders,
// SaveStatusInfo, StatusRowSelect and StatusRowLiterals go by position. A column added or moved
// must change in each of them.
const TRowWrite::TShape StatusInsert{
    "CurrentVehiclesInfo",
    "Vehicle_ID,ActualStatus_ID,Status_Name_a,Status_Name_e,Status_Hint_1_a,Status_Hint_1_e,Status_Hint_2_a,"
    "Status_Hint_2_e,Status_Hint_3_a,Status_Hint_3_e,Status_Hint_4_a,Status_Hint_4_e,Rent_Cost,Discount_Amount,"
    "Damage_cost,Extra_Cost,Total_Cost,Credits,LastUpdate_Date,LastUpdate_Time",
    1, true, &StatusInsertStatement};
// Shares the table and columns of the insert, so SaveStatusInfo can fill the literals first and
// choose between insert and update afterwards.
const TRowWrite::TShape StatusUpdate{StatusInsert.Table, StatusInsert.Columns, 1, false, &StatusUpdateStatement};
// Two keys: a position row is identified by the user and the vehicle together.
const TRowWrite::TShape PlaceInsert{"UserVehicleLocation", "User_id,Vehicle_id,Gx,Gy", 2, true, &PlaceInsertStatement};
const TRowWrite::TShape PlaceUpdate{"UserVehicleLocation", "user_id,Vehicle_id,Gx,Gy", 2, false, &PlaceUpdateStatement};

// A tile's picture, scaled to the tile, read once for all tiles: a board shows
// a few dozen pictures on hundreds of tiles. A file that changed since (its
// time of change) is read again; null when the file is missing or unreadable.
int PicturesOnce = 0;          // the TTilePicturesOnce alive
QSet<QString> PicturesLookedAt;  // the files looked at while one lives

// Looks a file up in a cache kept for the life of the program. The result points into that hash,
// which a later call may rearrange, so callers copy the pixmap at once instead of keeping the
// pointer.
const QPixmap* TilePicture(const QString& file)
{
    struct Entry {
        QDateTime changed;
        QPixmap picture;
    };
    static QHash<QString, Entry> pictures;
    // While a TTilePicturesOnce lives, a file already looked at and held in the cache is returned
    // without asking the disk for its time of change. A file that has no cached picture fails the
    // first test and is tried again on each request.
    if (PicturesOnce > 0) {
        const auto it = pictures.constFind(file);
        if (it != pictures.cend() && PicturesLookedAt.contains(file))
            return &it->picture;
        PicturesLookedAt.insert(file);
    }
    const QFileInfo info(file);
    if (!info.exists())
        return nullptr;
    const QDateTime changed = info.lastModified();
    // An entry is reused only when its stored time equals the file's present one; any difference,
    // earlier or later, loads the file again and replaces the entry.
    auto it = pictures.find(file);
    if (it == pictures.end() || it->changed != changed) {
        QPixmap pm;
        if (!pm.load(file))
            return nullptr;
        // The scaled copy is what is kept, so the smooth scaling is paid once per file. The
        // proportions are kept: a picture twice as wide as it is high fills the tile's width and
        // half its height.
        it = pictures.insert(
            file, {changed, pm.scaled(TVehicle::TileSize, TVehicle::TileSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)});
    }
    return &it->picture;
}

// The names of the displayed statuses 0..4.
const StatusTexts Names[] = {
    {"متاح", "Available"},
    {"تحت الصيانة", "Maintenance"},
    {"غير متاح", "Not allowed"},
    {"مؤجره", "Rented"},
    {"تأخير", "Late"},
};

// A displayed status's name and first hint line in both languages, made once:
// every tile of a board shares them instead of making its own.
struct StatusWords {
    QString nameA, nameE, hint1A, hint1E;
};
// The status is used as an index without a check, so callers must pass 0 to 4; SetStatus tests the
// range before it calls.
const StatusWords& WordsOf(int Status)
{
    // Built on the first call and constant afterwards, which lets the returned reference be held.
    // The copies tiles take of these strings share their characters, as QString copies do.
    static const std::vector<StatusWords> words = [] {
        std::vector<StatusWords> all;
        for (const StatusTexts& n : Names) {
            StatusWords w{QString::fromUtf8(n.nameA), QString::fromUtf8(n.nameE), {}, {}};
            w.hint1A = QStringLiteral("الحالة : ") + w.nameA;
            w.hint1E = QStringLiteral("Status : ") + w.nameE;
            all.push_back(std::move(w));
        }
        return all;
    }();
    return words[std::size_t(Status)];
}

} // namespace Layout_Unit_Vehicle

namespace Layout_Unit {

// Selects the columns in the very order of StatusInsert, taken from the shape itself, because
// StatusRowLiterals recognises them by position and not by name. A condition can be appended after
// the trailing space.
QString StatusRowSelect()
{
    return QStringLiteral("Select ") +
           QString::fromLatin1(Layout_Unit_Vehicle::StatusInsert.Columns).replace(QLatin1Char(','), QStringLiteral(", ")) +
           QStringLiteral(" From CurrentVehiclesInfo ");
}

// Turns the current record of a StatusRowSelect query into literals of the same form and order as
// SaveStatusInfo makes. The data set must have exactly that select's column order, since the index
// alone decides whether a field is quoted, written as money or written as an integer.
QStringList StatusRowLiterals(const ClientDataSet& ds)
{
    // The id and the status, the ten texts, the six amounts, the date and the time.
    const std::vector<Field*>& f = ds.fields();
    QStringList v;
    v.reserve(qsizetype(f.size()));
    for (std::size_t i = 0; i < f.size(); ++i) {
        // A null column gives an empty string, which differs from the literal of an empty text:
        // that one is the two quotes QuotedStr returns.
        if (f[i]->isNull())
            v << QString();
        else if (i >= 2 && i < 12)
            v << QuotedStr(f[i]->asString());
        else if (i >= 12 && i < 18)
            v << f[i]->asCurrency().toString();
        else
            v << QString::number(f[i]->asInteger());
    }
    return v;
}

// Tells the shapes apart by address, so a row must point at StatusUpdate itself; a copy of the
// shape with equal contents would not be recognised.
bool IsStatusUpdate(const TRowWrite& Row)
{
    return Row.Shape == &Layout_Unit_Vehicle::StatusUpdate;
}

} // namespace Layout_Unit

// The objects are counted, so one may be created while another is alive.
TTilePicturesOnce::TTilePicturesOnce()
{
    ++Layout_Unit_Vehicle::PicturesOnce;
}

// The list of files looked at is emptied when the last object goes, and from then on each request
// checks the file's time again. The scaled pictures stay cached.
TTilePicturesOnce::~TTilePicturesOnce()
{
    if (--Layout_Unit_Vehicle::PicturesOnce == 0)
        Layout_Unit_Vehicle::PicturesLookedAt.clear();
}

TVehicleCaption::TVehicleCaption(QWidget* parent) : QWidget(parent)
{
    // Its size only: it shows nothing, in either direction, and no layout sizes it.
    resize(TVehicle::TileSize, 22);
}

TVehicle::TVehicle(QWidget* Board, int VehicleId) : QWidget(Board)
{
    init(Board, VehicleId);
}

// The arguments come as Top, then Left, while the position is kept as Gx, the horizontal one, and
// Gy: Left goes to Gx and Top to Gy. The tile is only placed; no data is loaded yet.
TVehicle::TVehicle(QWidget* Panel, int Top, int Left, int VehicleId) : QWidget(Panel)
{
    init(Panel, VehicleId);
    IconInfoRec.Gx = Left;
    IconInfoRec.Gy = Top;
    PlaceTile();
}

void TVehicle::init(QWidget* parent, int VehicleId)
{
    setFixedSize(TileSize, TileSize);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The caption is a child of the tile's parent, not of the tile, because it stands below the
    // tile and a child widget would be clipped to the tile's rectangle.
    m_label = new TVehicleCaption(parent);
    Clear();
    Item_id = VehicleId;
}

// Since the caption belongs to the parent, deleting a tile would otherwise leave its caption
// behind on the board.
TVehicle::~TVehicle()
{
    delete m_label;
}

void TVehicle::setPixmap(const QPixmap& Picture)
{
    m_picture = Picture;
    update();
}

// Drops only the picture; Clear, with a capital, resets the vehicle's data and leaves the picture
// alone. A tile already without a picture is not repainted.
void TVehicle::clear()
{
    if (m_picture.isNull())
        return;
    m_picture = QPixmap();
    update();
}

void TVehicle::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    QStyle* s = style();
    QPixmap picture = m_picture;
    // The disabled look is generated from a local copy at each paint, so m_picture keeps its
    // colours and is shown normally once the tile is enabled again.
    if (!isEnabled()) {
        QStyleOption option;
        option.initFrom(this);
        picture = s->generatedIconPixmap(QIcon::Disabled, picture, &option);
    }
    // The picture was scaled with its proportions kept and may be smaller than the tile in one
    // direction, hence the centring.
    s->drawItemPixmap(&painter, rect(), QStyle::visualAlignment(layoutDirection(), Qt::AlignCenter), picture);
}

// Resets the data but not Item_id, the picture or the widget's position, so the screen shows the
// old state until a Redraw.
void TVehicle::Clear()
{
    IconInfoRec = TIconInfoRec();
    StaticInfoRec = TStaticInfoRec();
    StatusInfoRec = TStatusInfoRec();
    Contract.Clear();
    LastUpdate_Date = LastUpdate_Time = 0;
}

// Copies data only: it neither moves the tile nor loads a picture, so a Redraw must follow for the
// change to show. Without a source the tile becomes a blank one with id -1, for which UpdateStatus
// sets no status.
void TVehicle::Assign(const TVehicle* Source)
{
    if (!Source) {
        const int gx = IconInfoRec.Gx, gy = IconInfoRec.Gy;
        Clear();
        Item_id = -1;
        // The display tile stays where the panel put it.
        IconInfoRec.Gx = gx;
        IconInfoRec.Gy = gy;
        return;
    }
    Item_id = Source->Item_id;
    const int gx = IconInfoRec.Gx, gy = IconInfoRec.Gy;
    IconInfoRec = Source->IconInfoRec;
    // A shared parent means both tiles use the same coordinates, and the source's position is
    // taken over; with different parents the target's own, saved above, is put back.
    if (parentWidget() != Source->parentWidget()) {
        // The display tile copies the vehicle, not its place on the board.
        IconInfoRec.Gx = gx;
        IconInfoRec.Gy = gy;
    }
    StaticInfoRec = Source->StaticInfoRec;
    StatusInfoRec = Source->StatusInfoRec;
    Contract.Assign(Source->Contract);
    LastUpdate_Date = Source->LastUpdate_Date;
    LastUpdate_Time = Source->LastUpdate_Time;
}

void TVehicle::Reload()
{
    TVehicleReads reads;
    Reload(reads);
}

// The order matters: UpdateStatus needs the stored status and the contract's agreed return that
// LoadData reads, SaveStatusInfo writes the texts and amounts that UpdateStatus has set, and
// Redraw needs the status word and Image_ID. Redraw comes last and throws when the picture cannot
// be read; by then the status row has already been handed to Write.
void TVehicle::Reload(TVehicleReads& Reads)
{
    LoadData(Reads);
    UpdateStatus(Reads);
    SaveStatusInfo(Reads);
    Redraw();
}

// Goes by the vehicle's row in CurrentVehiclesInfo, not by Vehicles. A vehicle that never had its
// status saved therefore counts as deleted; a plain Reload inserts that row.
void TVehicle::ReloadUnlessDeleted(bool& Deleted)
{
    Deleted = ServerDCount(QStringLiteral("CurrentVehiclesInfo"),
                           QStringLiteral("CurrentVehiclesInfo.Vehicle_id=") + QString::number(Item_id)) <= 0;
    if (!Deleted)
        Reload();
}

void TVehicle::LoadData()
{
    TVehicleReads reads;
    LoadData(reads);
}

// Fills the tile from the joined row and then loads its contract. The data set belongs to Reads,
// so Reads must outlive the call. Nothing is computed or drawn here: the amounts and the displayed
// status wait for UpdateStatus.
void TVehicle::LoadData(TVehicleReads& Reads)
{
    using namespace Layout_Unit_Fields;
    const ClientDataSet& ds = Reads.VehicleRow(Item_id);
    const Field* userGx = Layout_Unit_Fields::FieldFrom(ds, QStringLiteral("UserVehicleLocation.Gx"));
    const Field* userGy = Layout_Unit_Fields::FieldFrom(ds, QStringLiteral("UserVehicleLocation.Gy"));
    // The pair -1, -1 marks a tile that has no position yet. The user's columns are found by their
    // origin because Vehicles may have a Gx and Gy of its own in the same row.
    if (IconInfoRec.Gx == -1 && IconInfoRec.Gy == -1 && userGx && userGy && !ds.isEmpty() && !userGx->isNull() &&
        !userGy->isNull()) {
        // The joined row already holds the user's position: the count and the two
        // look-ups of a first load would read the same row again, three round trips
        // for every vehicle of a board build. Without it the first load runs as usual.
        IconInfoRec.Gx = userGx->asInteger();
        IconInfoRec.Gy = userGy->asInteger();
    } else {
        // A tile that already has a position writes it back to the user's row here; a tile without
        // one gets it from the user's row or, failing that, from the vehicle's, which is then
        // stored for the user.
        SavePosition(Reads);
    }
    TStaticInfoRec& s = StaticInfoRec;
    // Nulls become -1 for ids, 0 for quantities, dates and rates, and an empty text for strings;
    // Engine is treated like an id.
    s.Plate_id = TextOrEmpty(ds, "Plate_id");
    s.Branch_id = IntOr(ds, "Branch_id", -1);
    s.Owner_id = IntOr(ds, "Owner_id", -1);
    s.Motor_id = TextOrEmpty(ds, "Motor_id");
    s.Engine = IntOr(ds, "Engine", -1);
    s.Fuel_type = IntOr(ds, "Fuel_type", -1);
    s.Fuel_tank = IntOr(ds, "Fuel_tank", 0);
    s.Chase_id = TextOrEmpty(ds, "Chase_id");
    s.VehicleCategory_id = IntOr(ds, "VehicleCategory_id", -1);
    s.RefrigratorType_id = IntOr(ds, "RefrigratorType_id", -1);
    s.RefrigratorModel_id = IntOr(ds, "RefrigratorModel_id", -1);
    s.Maker_id = IntOr(ds, "Maker_id", -1);
    s.Model_id = IntOr(ds, "Model_id", -1);
    s.Weight_id = IntOr(ds, "Weight_id", -1);
    s.Weight = MoneyOr0(ds, "Weight");
    s.Year_id = IntOr(ds, "Year_id", 0);
    s.Color_id = IntOr(ds, "Color_id", -1);
    s.InColor_id = IntOr(ds, "InColor_id", -1);
    s.Condition_id = IntOr(ds, "Condition_id", -1);
    s.License_id = TextOrEmpty(ds, "License_id");
    s.License_date = IntOr(ds, "License_date", 0);
    s.License_Exp_date = IntOr(ds, "License_Exp_date", 0);
    s.Licensesource_id = IntOr(ds, "Licensesource_id", -1);
    s.Photo_1 = TextOrEmpty(ds, "Photo_1");
    s.Photo_2 = TextOrEmpty(ds, "Photo_2");
    s.Photo_3 = TextOrEmpty(ds, "Photo_3");
    s.DayRate = MoneyOr0(ds, "DayRate");
    s.MonthRate = MoneyOr0(ds, "MonthRate");
    s.YearRate = MoneyOr0(ds, "YearRate");
    // The select spells some of these aliases with a small e or a; the look-up of a field by name
    // ignores case, so they are found all the same.
    s.Branch_Name_E = SharedTextOrEmpty(ds, "Branch_Name_E");
    s.Owner_Name_E = SharedTextOrEmpty(ds, "Owner_Name_E");
    s.Fuel_type_Name_E = SharedTextOrEmpty(ds, "Fuel_type_Name_E");
    s.Category_Name_E = SharedTextOrEmpty(ds, "Category_Name_E");
    s.RefType_Name_E = SharedTextOrEmpty(ds, "RefType_Name_E");
    s.RefModel_Name_E = SharedTextOrEmpty(ds, "RefModel_Name_E");
    s.Maker_Name_E = SharedTextOrEmpty(ds, "Maker_Name_E");
    s.Model_Name_E = SharedTextOrEmpty(ds, "Model_Name_E");
    s.Color_Name_E = SharedTextOrEmpty(ds, "Color_Name_E");
    s.InColor_Name_E = SharedTextOrEmpty(ds, "InColor_Name_E");
    s.Condition_Name_E = SharedTextOrEmpty(ds, "Condition_Name_E");
    s.Licensesource_Name_E = SharedTextOrEmpty(ds, "Licensesource_Name_E");
    s.Branch_Name_A = SharedTextOrEmpty(ds, "Branch_Name_A");
    s.Owner_Name_A = SharedTextOrEmpty(ds, "Owner_Name_A");
    s.Fuel_type_Name_A = SharedTextOrEmpty(ds, "Fuel_type_Name_A");
    s.Category_Name_A = SharedTextOrEmpty(ds, "Category_Name_A");
    s.RefType_Name_A = SharedTextOrEmpty(ds, "RefType_Name_A");
    s.RefModel_Name_A = SharedTextOrEmpty(ds, "RefModel_Name_A");
    s.Maker_Name_A = SharedTextOrEmpty(ds, "Maker_Name_A");
    s.Model_Name_A = SharedTextOrEmpty(ds, "Model_Name_A");
    s.Color_Name_A = SharedTextOrEmpty(ds, "Color_Name_A");
    s.InColor_Name_A = SharedTextOrEmpty(ds, "InColor_Name_A");
    s.Condition_Name_A = SharedTextOrEmpty(ds, "Condition_Name_A");
    s.Licensesource_Name_A = SharedTextOrEmpty(ds, "Licensesource_Name_A");
    // The titles are built from the names just read, so they must come after them. A vehicle with
    // neither maker nor model gets "()".
    s.Title_e = TSharedTexts::Shared(s.Maker_Name_E + "(" + s.Model_Name_E + ")");
    s.Title_a = TSharedTexts::Shared(s.Maker_Name_A + "(" + s.Model_Name_A + ")");
    StatusInfoRec.Status_ID = IntOr(ds, "Status_ID", -1);
    StatusInfoRec.Current_km = IntOr(ds, "Current_km", 0);
    // A vehicle without a contract passes -1, which clears the object, so a tile loaded again does
    // not keep its former customer and dates.
    Contract.Load(IntOr(ds, "Contract_id", -1), Reads);
    IconInfoRec.Image_ID = IntOr(ds, "Image_ID", -1);
}

bool TVehicle::IsLate(int Estimated_Date_In, int Estimated_Time_In, int ServerDate, int ServerTime)
{
    // A Hijri agreed date compares as its Gregorian day, not as the smaller integer it is.
    const int due = IsHijriDate(Estimated_Date_In) ? ConvertCalendar(Estimated_Date_In) : Estimated_Date_In;
    // Both comparisons are strict, so a return due at this very moment is not late: on the due
    // date, Estimated_Time_In 900 is late at ServerTime 901 but not at 900.
    return due < ServerDate || (due == ServerDate && Estimated_Time_In < ServerTime);
}

void TVehicle::UpdateStatus()
{
    TVehicleReads reads;
    UpdateStatus(reads);
}

void TVehicle::UpdateStatus(TVehicleReads& Reads)
{
    int d = 0, t = 0;
    // Lateness is judged by the server's clock, so workstations with differing clocks agree on it.
    Reads.ServerClock(d, t);
    if (Item_id <= 0)
        return;
    // Status_ID is the stored status, ActualStatus_ID the displayed one. Only 3 splits in two: it
    // shows as 4 once the agreed return has passed. 4 itself is derived here and is not accepted
    // as a stored status.
    const int s = StatusInfoRec.Status_ID;
    if (s >= 0 && s <= 2)
        SetStatus(s, Reads);
    else if (s == 3)
        SetStatus(IsLate(Contract.Estimated_Date_In, Contract.Estimated_Time_In, d, t) ? 4 : 3, Reads);
    // Any other stored status keeps what the tile displayed before.
}

void TVehicle::SetStatus(int Status)
{
    TVehicleReads reads;
    SetStatus(Status, reads);
}

// Sets the displayed status with its words and hints and reads the contract's amounts. It changes
// neither Status_ID nor the database, and the new picture appears only after LoadIcon.
void TVehicle::SetStatus(int Status, TVehicleReads& Reads)
{
    // The cast keeps the low eight bits, so -1 is held as 255; the range test below uses the
    // uncast argument.
    StatusInfoRec.ActualStatus_ID = quint8(Status);
    // Read for every status, rented or not, because SaveStatusInfo writes the six amounts in each
    // case.
    Contract.ReadAmounts(Reads);
    TStatusInfoRec& r = StatusInfoRec;
    // Hints 2 to 4 are emptied first, so a vehicle that comes back from a rental loses its
    // customer line; below, only hint 2 is filled again, for 3 and 4.
    r.Status_Hint_2_a.clear();
    r.Status_Hint_2_e.clear();
    r.Status_Hint_3_a.clear();
    r.Status_Hint_3_e.clear();
    r.Status_Hint_4_a.clear();
    r.Status_Hint_4_e.clear();
    if (Status >= 0 && Status <= 4) {
        IconInfoRec.StatusCode = Layout_Unit::StatusCodeWord(Status);
        const Layout_Unit_Vehicle::StatusWords& words = Layout_Unit_Vehicle::WordsOf(Status);
        r.Status_Name_a = words.nameA;
        r.Status_Name_e = words.nameE;
        r.Status_Hint_1_a = words.hint1A;
        r.Status_Hint_1_e = words.hint1E;
        if (Status >= 3) {
            using Layout_Unit_Fields::TSharedTexts;
            r.Status_Hint_2_a = TSharedTexts::Shared(QStringLiteral("العميل : ") + Contract.Customer_Name_A);
            r.Status_Hint_2_e = TSharedTexts::Shared(QStringLiteral("Customer : ") + Contract.Customer_Name_E);
        }
    } else {
        // With an empty status word, LoadIcon removes the picture.
        IconInfoRec.StatusCode.clear();
        r.Status_Name_a.clear();
        r.Status_Name_e.clear();
        r.Status_Hint_1_a.clear();
        r.Status_Hint_1_e.clear();
    }
}

void TVehicle::SaveStatusInfo()
{
    TVehicleReads reads;
    SaveStatusInfo(reads);
}

void TVehicle::SaveStatusInfo(TVehicleReads& Reads)
{
    using namespace Layout_Unit_Vehicle;
    // The clock is read into the tile's own fields, so the tile and its stored row carry the same
    // time of update.
    Reads.ServerClock(LastUpdate_Date, LastUpdate_Time);
    const TStatusInfoRec& r = StatusInfoRec;
    // In the order of the table's amount columns. The amounts are those of the last ReadAmounts,
    // so SetStatus has to run before this for them to match the loaded contract.
    const Currency money[] = {Contract.RentCost,  Contract.DiscountAmount, Contract.DamagesCost,
                              Contract.ExtraCost, Contract.TotalCost,      Contract.Credits};
    // The row's literals in the order of the table's columns: the id, the
    // status, the ten texts, the six amounts, the date and time.
    TRowWrite row;
    QStringList& v = row.Values;
    // 2 for the id and status, 10 texts, 6 amounts and 2 for the date and time make 20.
    v.reserve(20);
    v << QString::number(Item_id) << QString::number(r.ActualStatus_ID);
    // The quoted literals are shared as well: during a board's build, tiles of equal status and
    // customer hold one copy of each.
    for (const QString& t : {r.Status_Name_a, r.Status_Name_e, r.Status_Hint_1_a, r.Status_Hint_1_e, r.Status_Hint_2_a,
                             r.Status_Hint_2_e, r.Status_Hint_3_a, r.Status_Hint_3_e, r.Status_Hint_4_a,
                             r.Status_Hint_4_e})
        v << Layout_Unit_Fields::TSharedTexts::Shared(Layout_Unit::QuotedStr(t));
    for (const Currency& m : money)
        v << m.toString();
    v << QString::number(LastUpdate_Date) << QString::number(LastUpdate_Time);
    // The first save of a vehicle inserts its row and later ones update it; the literals are the
    // same for both.
    row.Shape = Reads.HasStatusRow(Item_id) ? &StatusUpdate : &StatusInsert;
    Reads.Write(row);
}

void TVehicle::Redraw()
{
    LoadIcon();
    PlaceTile();
}

void TVehicle::PlaceTile()
{
    // The tile must move first, since the caption's place is computed from its new x() and y().
    move(IconInfoRec.Gx, IconInfoRec.Gy);
    // Halves round to even, so stored layouts land where they were drawn.
    const auto roundEven = [](int twice) { return int(std::nearbyint(twice / 2.0)); };
    // Centres the caption under the tile, 2 pixels below it. Each width is halved separately: 45
    // gives 22.5 and rounds to 22, 47 gives 23.5 and rounds to 24. With equal widths the halves
    // cancel and the left edges line up.
    m_label->move(roundEven(width()) + x() - roundEven(m_label->width()), y() + height() + 2);
}

void TVehicle::LoadIcon()
{
    // No status word or no image id is a normal state and shows an empty tile, whereas a named
    // file that cannot be read is an error and throws below, leaving the former picture in place.
    if (IconInfoRec.StatusCode.isEmpty() || IconInfoRec.Image_ID <= 0) {
        clear();
    } else {
        const QString file = VehicleIconFileName(IconInfoRec.StatusCode, IconInfoRec.Image_ID);
        const QPixmap* picture = Layout_Unit_Vehicle::TilePicture(file);
        if (!picture)
            throw EInOutError(QStringLiteral("Cannot open file \"%1\".").arg(file));
        // A tile reloaded with the picture it shows keeps it.
        if (pixmap().cacheKey() != picture->cacheKey())
            setPixmap(*picture);
    }
    update();
}

void TVehicle::SavePosition()
{
    TVehicleReads reads;
    SavePosition(reads);
}

// Serves both the first load and a later move. With a position still at -1, -1 it looks one up and
// inserts a row if the user had none; with a known position it updates the user's row.
void TVehicle::SavePosition(TVehicleReads& Reads)
{
    using namespace Layout_Unit_Vehicle;
    const QString U = QString::number(CurrentUser.User_id);
    const QString V = QString::number(Item_id);
    TRowWrite row;
    if (IconInfoRec.Gx == -1 && IconInfoRec.Gy == -1) {
        // The user's row exists and has just been read into the tile, so there is nothing to
        // write.
        if (Reads.UserPlace(Item_id, IconInfoRec.Gx, IconInfoRec.Gy))
            return;
        // The user's first sight of this vehicle: it starts from the vehicle's own position, which
        // the insert then stores as the user's.
        Reads.VehiclePlace(Item_id, IconInfoRec.Gx, IconInfoRec.Gy);
        row.Shape = &PlaceInsert;
    } else {
        // An update matches nothing when the row is absent; it relies on the row that a first load
        // found or inserted.
        row.Shape = &PlaceUpdate;
    }
    row.Values = {U, V, QString::number(IconInfoRec.Gx), QString::number(IconInfoRec.Gy)};
    Reads.Write(row);
}

// ---------------------------------------------------------------------------

const ClientDataSet& TVehicleReads::VehicleRow(int VehicleId)
{
    // The result is kept in a member and returned by reference, so the next call on the same
    // object replaces the row an earlier caller may still hold.
    OpenQuery(m_vehicle, QStringLiteral("vVehicleInfoQuery"),
              Layout_Unit::VehicleInfoSelect() + QStringLiteral("Where Vehicles.Item_id=") + QString::number(VehicleId) +
                  QStringLiteral(" ;"));
    return m_vehicle;
}

// Returns false and leaves Gx and Gy untouched when the user has no row, so SavePosition still has
// to fill them from VehiclePlace. A found position costs three server calls, the count and two
// look-ups, which LoadData avoids when the joined row has it.
bool TVehicleReads::UserPlace(int VehicleId, int& Gx, int& Gy)
{
    const QString U = QString::number(CurrentUser.User_id);
    const QString V = QString::number(VehicleId);
    if (ServerDCount(QStringLiteral("UserVehicleLocation"), "User_id = " + U + " and Vehicle_id = " + V) == 0)
        return false;
    const QString crit = "Vehicle_id = " + V + " and user_id  = " + U;
    Gx = StrToIntOrZero(ServerDLookup(QStringLiteral("UserVehicleLocation"), QStringLiteral("Gx"), crit).toString());
    Gy = StrToIntOrZero(ServerDLookup(QStringLiteral("UserVehicleLocation"), QStringLiteral("Gy"), crit).toString());
    return true;
}

void TVehicleReads::VehiclePlace(int VehicleId, int& Gx, int& Gy)
{
    const QString crit = "Item_id = " + QString::number(VehicleId);
    Gx = StrToIntOrZero(ServerDLookup(QStringLiteral("Vehicles"), QStringLiteral("Gx"), crit).toString());
    Gy = StrToIntOrZero(ServerDLookup(QStringLiteral("Vehicles"), QStringLiteral("Gy"), crit).toString());
}

// Decides in SaveStatusInfo between updating and inserting the status row.
bool TVehicleReads::HasStatusRow(int VehicleId)
{
    return ServerDCount(QStringLiteral("CurrentVehiclesInfo"), QStringLiteral("Vehicle_id = ") + QString::number(VehicleId)) > 0;
}

void TVehicleReads::ServerClock(int& D, int& T)
{
    AdminClient().GetServerDateAndTime(D, T);
}

// Sends the row at once, in the single-row statement its shape builds.
void TVehicleReads::Write(const TRowWrite& Row)
{
    ServerExec(Row.Statement());
}
