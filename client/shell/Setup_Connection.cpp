#include "Setup_Connection.h"

#include "Common_Types_Widgets.h"
#include "Data_Module_Connection.h"
#include "Form_Rows.h"
#include "RpcChannel.h"
#include "RpcTls.h"
#include "T11_Guard.h"
#include "T11_Messages.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Setup_Connection {

Tx11Label* label(QWidget* parent, const QString& a, const QString& e)
{
    auto* l = new Tx11Label(a, e, parent);
    l->set_Transparent(true);
    return l;
}

Tx11Edit* edit(QWidget* parent, const char* name, TxDataEntry entry, int fixedSize)
{
    auto* e = new Tx11Edit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->set_DataEntry(entry);
    e->set_FixedSize(fixedSize);
    return e;
}

// An edit's port: 0 when empty or not a number; a number too large for a
// port stays too large (it is refused by the test, not wrapped into range).
int port(const Tx11Edit* e)
{
    return int(std::clamp<qint64>(e->AsInteger(), -1, 1000000));
}

}  // namespace Setup_Connection

TSetupConnection::TSetupConnection(QWidget* parent)
    : TxDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    using namespace Setup_Connection;
    setObjectName(QStringLiteral("SetupConnection"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoSavePosition | FoAutoFree;

    FormCap = CreateTitlePanel(this, QStringLiteral("إعداد الإتصالات"), QStringLiteral("Setup connection"));
    // Made before they are placed, in the order Tab visits them: the three
    // options, then the boxes of their panels, then the fingerprint.
    rrLocal = new Tx11RadioButton(QStringLiteral("الجهاز المحلي"), QStringLiteral("Local machine"), this);
    rrNetwork = new Tx11RadioButton(QStringLiteral("شبكة محلية"), QStringLiteral("Network"), this);
    rrWeb = new Tx11RadioButton(QStringLiteral("إنترنت"), QStringLiteral("Internet"), this);
    rrLocal->setObjectName(QStringLiteral("rrLocal"));
    rrNetwork->setObjectName(QStringLiteral("rrNetwork"));
    rrWeb->setObjectName(QStringLiteral("rrWeb"));
    auto panel = [this](const char* name) {
        auto* p = new QWidget(this);
        p->setObjectName(QString::fromLatin1(name));
        return p;
    };
    pLocal = panel("pLocal");
    pNetwork = panel("pNetwork");
    pWeb = panel("pWeb");
    xTCP1 = edit(pLocal, "xTCP1", DeInteger, 1);
    xTCP2 = edit(pNetwork, "xTCP2", DeInteger, 1);
    xHost2 = edit(pNetwork, "xHost2", DeAnything, 2);
    xHTTP = edit(pWeb, "xHTTP", DeInteger, 1);
    xHost3 = edit(pWeb, "xHost3", DeAnything, 2);
    xPath = edit(pWeb, "xPath", DeAnything, 2);
    // The widest edit: the 95 characters of a fingerprint fit, read left to
    // right in both languages.
    xFingerprint = edit(this, "xFingerprint", DeAnything, 6);
    xFingerprint->setLayoutDirection(Qt::LeftToRight);
    xFingerprint->setPlaceholderText(BiText(QStringLiteral("يُعرض عند أول اتصال إن تُرك فارغاً"),
                                            QStringLiteral("shown at the first connection when left empty")));

    const QString tcpA = QStringLiteral("منفذ TCP"), tcpE = QStringLiteral("TCP port");
    const QString hostA = QStringLiteral("الجهاز المضيف"), hostE = QStringLiteral("Host name");
    // A panel's lines: each caption, and its box at the line's start.
    const auto lines = [](QWidget* p, std::initializer_list<std::pair<QString, QString>> captions,
                          std::initializer_list<Tx11Edit*> boxes) {
        std::vector<std::pair<QWidget*, TLay>> form;
        auto box = boxes.begin();
        for (const auto& [a, e] : captions)
            form.emplace_back(label(p, a, e), TLay(*box++).Align(Qt::AlignLeading));
        return TLay::Group(p, TLay::Form(std::move(form)).Margins(24, 0, 0, 6).ColumnMinWidth({110}));
    };
    TLay::Column({
        FormCap,
        TLay::Grid(1, {
            rrLocal,
            lines(pLocal, {{tcpA, tcpE}}, {xTCP1}),
            rrNetwork,
            lines(pNetwork, {{tcpA, tcpE}, {hostA, hostE}}, {xTCP2, xHost2}),
            rrWeb,
            lines(pWeb, {{QStringLiteral("منفذ HTTP"), QStringLiteral("HTTP port")}, {hostA, hostE},
                         {QStringLiteral("المسار"), QStringLiteral("Path")}},
                  {xHTTP, xHost3, xPath}),
            TLay::Column({
                label(this, QStringLiteral("بصمة شهادة الخادم (SHA-256)"),
                      QStringLiteral("Server certificate fingerprint (SHA-256)")),
                xFingerprint,
            }).Margins(0, 6, 0, 0),
        }).Margins(10, 8, 10, 4).Spacing(-1, 4),
        OkCancelBar(this, btnOk, btnCancel, 8),
    }).Margins(1, 1, 1, 8).Into(this);

    // Each option enables its own panel; all three start disabled, as do the
    // network and internet panels, until the settings are read.
    rrLocal->set_Control(pLocal);
    rrNetwork->set_Control(pNetwork);
    rrWeb->set_Control(pWeb);
    for (QWidget* w : std::initializer_list<QWidget*>{rrLocal, rrNetwork, rrWeb, pNetwork, pWeb})
        w->setEnabled(false);

    connect(btnOk, &QAbstractButton::clicked, this, guardedSlot([this] { btnOkClick(); }));
    Fx->BeforeOpen = [this](QObject*, bool&) { LoadSettings(); };
    Fx->Loaded();
    // Not resizable: the size of its layout.
    setFixedSize(sizeHint());
}

TSetupConnection::~TSetupConnection() = default;

void TSetupConnection::LoadSettings()
{
    TConnectionSettings s;
    try {
        s = ReadConnectionSettings();
    } catch (const Exception&) {
        // The failed connection has named the bad value already; the dialog
        // offers what could be read and lets the user correct it.
    }
    xTCP1->set_AsInteger(TCP_Port);
    xTCP2->set_AsInteger(TCP_Port);
    xHost2->setText(s.Host);
    xHost3->setText(s.Host);
    xHTTP->set_AsInteger(HTTP_Port);
    xPath->setText(s.Path);
    try {
        const TConnectionTls tls = ReadConnectionTls();
        m_loadedFingerprint = tls.Fingerprint.isEmpty() ? QString() : RpcTls::fingerprintText(tls.Fingerprint);
    } catch (const Exception&) {
        // Shown as it stands, to be corrected.
        m_loadedFingerprint = ReadIniValue(QStringLiteral("Connection"), QStringLiteral("Fingerprint"), QString()).toString();
    }
    xFingerprint->setText(m_loadedFingerprint);
    m_loadedTarget = targetOf(s.Kind, s.Host);
    if (s.Kind == coNetwork)
        rrNetwork->set_Checked(true);
    else if (s.Kind == coWeb)
        rrWeb->set_Checked(true);
    else
        rrLocal->set_Checked(true);
    for (Tx11RadioButton* r : {rrLocal, rrNetwork, rrWeb})
        r->setEnabled(true);
}

void TSetupConnection::btnOkClick()
{
    TConnectionSettings s;
    if (rrNetwork->isChecked()) {
        TCP_Port = Setup_Connection::port(xTCP2);
        s.Kind = coNetwork;
        s.Host = xHost2->text();
    } else if (rrWeb->isChecked()) {
        HTTP_Port = Setup_Connection::port(xHTTP);
        s.Kind = coWeb;
        s.Host = xHost3->text();
        s.Path = xPath->text();
    } else {
        TCP_Port = Setup_Connection::port(xTCP1);
        s.Kind = coLocal;
    }
    TConnectionTls tls;
    try {
        tls.Enabled = ReadConnectionTls().Enabled;
    } catch (const Exception&) {
        // A fingerprint the ini holds and the field corrects.
    }
    const QString typed = xFingerprint->text().trimmed();
    // The fingerprint of the server the ini pointed to is not carried over to
    // another server: that one shows its own.
    if (!typed.isEmpty() && !(typed == m_loadedFingerprint.trimmed() && targetOf(s.Kind, s.Host) != m_loadedTarget)) {
        const std::optional<QByteArray> digest = RpcTls::parseFingerprint(typed);
        if (!digest) {
            ShowError(NorvantaClient::TDM::Messages().GetStr(NorvantaClient::TDM::MsgBadFingerprint), xFingerprint);
            return;
        }
        tls.Fingerprint = *digest;
    }
    try {
        QStringList params;
        NorvantaClient::TDM::BuildConnectionParams(params, s.Kind, s.Host, xPath->text());
        Conn = NorvantaClient::TDM::OpenTrusted(params, tls, true);
        Conn->close();
        Conn.reset();
    } catch (const Exception& e) {
        Conn.reset();
        ShowError(e.message());
        return;
    }
    WriteConnectionSettings(s);
    WriteConnectionFingerprint(tls.Fingerprint);
    done(mrOk);
}

QString TSetupConnection::targetOf(int Kind, const QString& Host) const
{
    return QStringLiteral("%1|%2|%3|%4").arg(Kind).arg(Host.trimmed().toLower()).arg(TCP_Port).arg(HTTP_Port);
}

bool ConnectionConfigured()
{
    for (const char* key : {"Type", "TCP", "HTTP", "Host", "Path"})
        if (!ReadIniValue(QStringLiteral("Connection"), QString::fromLatin1(key), QString()).toString().trimmed().isEmpty())
            return true;
    return false;
}
