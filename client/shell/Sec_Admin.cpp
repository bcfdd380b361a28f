/*
 * Carries the administration flags of a user or group between an encoded mask and check boxes.
 * DeclareSecPermissions gives a data set its fields, FillSecPermissions decodes a mask into its
 * single row, the boxes of CreateSecFlagBoxes edit that row, and SecPermissionsMask encodes it
 * again. The flags are matched by position, so SecAdminFlagFields and TableRights::AdminFlags must
 * stay in the same order. TSecPanelBinding separately follows the focus inside a dialog and points
 * its buttons at the data source of the panel being worked in.
 */
#include "Sec_Admin.h"

#include "ClientDataSet.h"
#include "DataSource.h"
#include "T11_dbControls.h"

#include <QApplication>

QString TSecTickField::displayText() const
{
    return asBoolean() ? QStringLiteral("√") : QStringLiteral("X");
}

const char* const SecAdminFlagFields[TableRights::AdminFlagCount] = {"GGAdd",       "GGDelete",  "GAddUser",
                                                                    "GDeleteUser", "GEditPerm", "GViewUserLog"};

// Goes through the member pointer stored in the flag table and returns a reference, so the same
// call reads a flag when filling and writes it when encoding. Index is not checked and must lie
// below AdminFlagCount.
bool& SecAdminFlag(TzSecUserInfo& Info, int Index)
{
    return Info.secUser.*TableRights::AdminFlags[Index].Member;
}

void DeclareSecPermissions(ClientDataSet& DataSet, bool WithAllBoxes)
{
    DataSet.addField(std::make_unique<Field>(QStringLiteral("User_id"), DataType::Integer));
    DataSet.addField(std::make_unique<Field>(QStringLiteral("Perm_group"), DataType::Integer));
    for (const char* field : SecAdminFlagFields)
        DataSet.addField(std::make_unique<TSecTickField>(QString::fromLatin1(field)));
    if (WithAllBoxes)
        for (const char* name : {"OperateAll", "AddAll", "EditAll", "DeleteAll"})
            DataSet.addField(std::make_unique<TSecTickField>(QString::fromLatin1(name)));
}

// The fields must have been declared first: the flags are reached with fieldByName. Perm_group
// keeps the mask as given, while the flag fields hold its decoded bits.
void FillSecPermissions(ClientDataSet& DataSet, int UserID, int Features)
{
    TzSecUserInfo info;
    DecodeAdminFlags(Features, info);
    DataSet.createDataSet();
    DataSet.append();
    DataSet.fieldByName(QStringLiteral("User_id"))->setAsInteger(UserID);
    DataSet.fieldByName(QStringLiteral("Perm_group"))->setAsInteger(Features);
    for (int i = 0; i < TableRights::AdminFlagCount; ++i)
        DataSet.fieldByName(QString::fromLatin1(SecAdminFlagFields[i]))->setAsBoolean(SecAdminFlag(info, i));
    // findField, because these four exist only when the set was declared with WithAllBoxes;
    // without them the loop does nothing.
    for (const char* name : {"OperateAll", "AddAll", "EditAll", "DeleteAll"})
        if (Field* f = DataSet.findField(QString::fromLatin1(name)))
            f->setAsBoolean(false);
    DataSet.post();
}

// Encodes the flag fields alone: Perm_group is neither read nor updated here, so after a tick
// changes the returned mask is the current one.
int SecPermissionsMask(ClientDataSet& DataSet)
{
    // A tick not yet written to its field is written by the post.
    if (DataSet.state() == DataSetState::Edit || DataSet.state() == DataSetState::Insert)
        DataSet.post();
    TzSecUserInfo info;
    for (int i = 0; i < TableRights::AdminFlagCount; ++i)
        SecAdminFlag(info, i) = DataSet.fieldByName(QString::fromLatin1(SecAdminFlagFields[i]))->asBoolean();
    return EncodeAdminFlags(info);
}

// Box i edits flag i, so callers may address the list by flag index. Parent owns the boxes; the
// list only refers to them.
QList<Tx11dbCheckBox*> CreateSecFlagBoxes(QWidget* Parent, DataSource* Source)
{
    QList<Tx11dbCheckBox*> boxes;
    for (int i = 0; i < TableRights::AdminFlagCount; ++i) {
        const TableRights::TAdminFlag& f = TableRights::AdminFlags[i];
        const QString field = QString::fromLatin1(SecAdminFlagFields[i]);
        auto* box = new Tx11dbCheckBox(QString::fromUtf16(f.CaptionA), QString::fromLatin1(f.CaptionE), Parent);
        box->setObjectName(QStringLiteral("x") + field);
        box->set_DataSource(Source);
        box->set_DataField(field);
        boxes << box;
    }
    return boxes;
}

bool SecNameInvalid(const QString& Name)
{
    // Trimming serves the blank test only: "  " and "a|b" are refused, while " Ali " passes with
    // its spaces.
    return Name.trimmed().isEmpty() || Name.contains(QLatin1Char('|'));
}

QString SecNoRightToRunCommand()
{
    return ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحية لتنفيذ هذا الامر"),
                           QStringLiteral("You have no premission to do this task"));
}

QString SecNoRightsForTask()
{
    return ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحيات لاداء هذه الوظيفة"),
                           QStringLiteral("You don't have permission to do this task"));
}

TSecPanelBinding::TSecPanelBinding(QWidget* Dialog, QList<Tx11dbBitBtn*> Buttons)
    : QObject(Dialog)
    , m_dialog(Dialog)
{
    for (Tx11dbBitBtn* b : Buttons)
        m_buttons << b;
    // The signal covers the whole application, so focusChanged has to sort out widgets of other
    // windows. With this object as context the connection ends when it is destroyed, at the latest
    // with the dialog that is its parent.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
}

// Panels are searched in the order they were added and the first match wins, so a panel nested in
// another must be added before it.
void TSecPanelBinding::AddPanel(QWidget* Panel, DataSource* Source)
{
    m_panels.append({Panel, Source});
}

void TSecPanelBinding::Bind(DataSource* Source)
{
    m_bound = Source;
    for (const QPointer<Tx11dbBitBtn>& b : m_buttons)
        if (b)
            b->set_DataSource(Source);
}

// Focus moving to a widget outside the panels, such as a Save button, changes nothing, so the
// button still acts on the panel just left. A null widget means that no widget of the application
// has the focus.
void TSecPanelBinding::focusChanged(QWidget* now)
{
    if (!now || !m_dialog || !m_dialog->isAncestorOf(now))
        return;
    for (const PanelSource& p : m_panels) {
        if (p.panel && (p.panel == now || p.panel->isAncestorOf(now))) {
            if (p.source != m_bound)
                Bind(p.source);
            return;
        }
    }
}
