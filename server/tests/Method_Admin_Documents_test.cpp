// The document store through the wire: uploads stored under new names,
// previews handed back whole, deletion of rows and their files, and every
// name a caller gives kept inside the storage folder. The workstation has no
// proxy for these methods, so the tests call them by name on a channel.

#include "InProcessServer.h"

#include "Errors.h"
#include "Method_Admin_Documents.h"
#include "RpcChannel.h"
#include "RpcNetworkThread.h"
#include "WireText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace Method_Admin_DocumentsTest {

class DocumentsTest : public ServerTestSupport::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        Login();
        ASSERT_TRUE(outside.isValid());
        // A document table of the kind an office keeps; the schema has none.
        server->Execute(QStringLiteral("CREATE TABLE Documents (Doc_id INTEGER PRIMARY KEY, Title TEXT, File_name TEXT)"));
        secret = outside.filePath(QStringLiteral("secret.txt"));
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("outside the store");
    }

    QString filesFolder() const { return homePath(QStringLiteral("Files")); }

    static QByteArray Bytes(int n)
    {
        QByteArray b(n, '\0');
        for (int i = 0; i < n; ++i)
            b[i] = char((i * 7 + i / 251) & 0xff);
        return b;
    }

    // DocCheckIn with a callback: the stored name and the callback's reports.
    std::pair<QString, QList<int>> CheckIn(RpcChannel& ch, const QByteArray& data)
    {
        const RpcReply r = ch.call(QStringLiteral("TMethodAdmin.DocCheckIn"),
                                   {2, QString(), QString(), QString(), RpcValue::fromBytes(data), true, QString()});
        QList<int> reports;
        for (const QJsonValue& v : r.outValue(0).toArray())
            reports << v.toInt();
        return {r.resultValue().toString(), reports};
    }

    struct Preview {
        std::optional<QByteArray> data;
        int index = -1;
    };
    Preview CopyOut(RpcChannel& ch, const QString& criterion, const QString& checkPath)
    {
        const RpcReply r = ch.call(QStringLiteral("TMethodAdmin.DocCopyOutForPreview"),
                                   {2, U(QStringLiteral("Documents")), U(QStringLiteral("File_name")), U(criterion),
                                    checkPath});
        Preview p;
        if (!r.resultValue().isNull())
            p.data = r.resultValue().toBytes();
        p.index = r.outValue(0).toInt();
        return p;
    }
    Preview CopyOut2(const QString& checkPath)
    {
        const RpcReply r = channel->call(QStringLiteral("TMethodAdmin.DocCopyOutForPreview_2"), {2, checkPath});
        Preview p;
        if (!r.resultValue().isNull())
            p.data = r.resultValue().toBytes();
        p.index = r.outValue(0).toInt();
        return p;
    }
    bool Delete(RpcChannel& ch, const QString& criterion, const QString& provider = QStringLiteral("Docs"))
    {
        return ch
            .call(QStringLiteral("TMethodAdmin.DocDelete"),
                  {2, U(QStringLiteral("Documents")), U(QStringLiteral("File_name")), U(criterion), QJsonValue(),
                   QJsonValue(), U(provider)})
            .resultValue()
            .toBool();
    }
    QString ErrorMessage() { return admin->ErrorMessage(); }

    QStringList Listing(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                                      QDir::Name);
    }
    static QString LogText()
    {
        QFile f(LogFileName);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir outside;
    QString secret;
};

TEST(DocumentNames, AreTheGuidBytesInMemoryOrder)
{
    const QUuid id(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    EXPECT_EQ(DocumentStore::FileNameOfGuid(id), QStringLiteral("33221100554477668899AABBCCDDEEFF"));
    const QString fresh = NewDocumentFileName();
    EXPECT_TRUE(DocumentStore::IsStoredName(fresh)) << fresh.toStdString();
    EXPECT_EQ(fresh, fresh.toUpper());
    EXPECT_NE(fresh, NewDocumentFileName());
}

// The whole road over TCP, as a caller outside the workstation would take it.
TEST_F(DocumentsTest, UploadPreviewAndDeleteOverTcp)
{
    RpcNetworkThread::Options options;
    options.http = false;
    RpcNetworkThread net(server->container.Server(), options);
    RpcConnectionParams p;
    p.hostName = QStringLiteral("127.0.0.1");
    p.port = net.tcpPort();
    auto tcp = RpcChannel::create(p);
    ASSERT_TRUE(tcp->call(QStringLiteral("TUserSecurity.Login_User"), {U(AdminUser), U(AdminPassword)})
                    .resultValue()
                    .toBool());

    // The storage setting is empty: the upload goes to Files beside the
    // server, and the setting remembers that folder.
    const QByteArray upload = Bytes(40000);
    const auto [name, reports] = CheckIn(*tcp, upload);
    ASSERT_TRUE(DocumentStore::IsStoredName(name)) << name.toStdString();
    // Blocks of 16384, 16384 and 7232 bytes: every block after the first is
    // reported, and the empty read at the end as 0.
    EXPECT_EQ(reports, (QList<int>{16384, 7232, 0}));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 2")).toString(),
              filesFolder());
    QFile stored(filesFolder() + QLatin1Char('/') + name);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), upload);
    stored.close();

    // The same stream again: another name, another file.
    const auto [second, ignored] = CheckIn(*tcp, upload);
    EXPECT_NE(second, name);
    EXPECT_EQ(Listing(filesFolder()).size(), 2);

    server->Execute(QStringLiteral("INSERT INTO Documents VALUES (1, 'Lease', ?), (2, 'Licence', ?)"), {name, second});
    const Preview first = CopyOut(*tcp, QStringLiteral("Doc_id = 1"), name);
    ASSERT_TRUE(first.data.has_value());
    EXPECT_EQ(*first.data, upload);
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(CopyOut(*tcp, QStringLiteral("Doc_id = 1"), name).index, 1);
    EXPECT_TRUE(tcp->call(QStringLiteral("TMethodAdmin.FreeFileList"), {0}).resultValue().toBool());

    // Deleting document 1 removes its row and its file; document 2 keeps both.
    EXPECT_TRUE(Delete(*tcp, QStringLiteral("Doc_id = 1")));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT group_concat(Doc_id) FROM Documents")).toString(), QStringLiteral("2"));
    EXPECT_FALSE(QFileInfo::exists(filesFolder() + QLatin1Char('/') + name));
    EXPECT_TRUE(QFileInfo::exists(filesFolder() + QLatin1Char('/') + second));
}

TEST_F(DocumentsTest, TheFListRecordsEveryStreamAndRefusesIndexesOutsideIt)
{
    const QString name = CheckIn(*channel, Bytes(10)).first;
    EXPECT_EQ(CopyOut2(name).index, 0);
    EXPECT_EQ(CopyOut2(name).index, 1);
    EXPECT_TRUE(channel->call(QStringLiteral("TMethodAdmin.FreeFileList"), {1}).resultValue().toBool());
    // A freed entry may be freed again; it stays in the list.
    EXPECT_TRUE(channel->call(QStringLiteral("TMethodAdmin.FreeFileList"), {1}).resultValue().toBool());
    EXPECT_EQ(CopyOut2(name).index, 2);
    for (int bad : {-1, 3, 1000000}) {
        EXPECT_FALSE(channel->call(QStringLiteral("TMethodAdmin.FreeFileList"), {bad}).resultValue().toBool()) << bad;
        EXPECT_TRUE(ErrorMessage().contains(QString::number(bad))) << ErrorMessage().toStdString();
    }
}

// Every name that would lead out of the storage folder is refused, whichever
// preview asks, and nothing outside the folder is read.
TEST_F(DocumentsTest, NamesLeadingOutOfTheStorageFolderAreRefused)
{
    const QString name = CheckIn(*channel, Bytes(5)).first;
    ASSERT_FALSE(name.isEmpty());
    server->Execute(QStringLiteral("INSERT INTO Documents VALUES (1, 'Lease', ?)"), {name});
    ASSERT_TRUE(QFile::link(secret, filesFolder() + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(outside.path(), filesFolder() + QStringLiteral("/folderlink")));
    ASSERT_TRUE(QDir(filesFolder()).mkdir(QStringLiteral("sub")));
    const QString up = QDir(filesFolder()).relativeFilePath(secret);  // ../../…/secret.txt

    const QStringList refused{up,
                              QStringLiteral("../") + name,
                              QStringLiteral("sub/../../") + QFileInfo(filesFolder()).fileName() + QLatin1Char('/') + name,
                              QStringLiteral("..\\") + name,
                              QStringLiteral("sub\\..\\") + name,  // any ".." step, even one that comes back
                              secret,
                              QStringLiteral("\\etc\\passwd"),
                              QStringLiteral("C:\\secret.txt"),
                              QStringLiteral("link"),
                              QStringLiteral("folderlink/secret.txt"),
                              QStringLiteral("sub")};
    const QStringList outsideBefore = Listing(outside.path());
    for (const QString& path : refused) {
        EXPECT_FALSE(CopyOut(*channel, QStringLiteral("Doc_id = 1"), path).data.has_value()) << path.toStdString();
        EXPECT_TRUE(ErrorMessage().contains(QStringLiteral("refused"))) << path.toStdString() << ": "
                                                                         << ErrorMessage().toStdString();
        EXPECT_FALSE(CopyOut2(path).data.has_value()) << path.toStdString();
        EXPECT_TRUE(ErrorMessage().contains(QStringLiteral("refused"))) << path.toStdString();
    }
    EXPECT_EQ(Listing(outside.path()), outsideBefore);

    // Names inside the folder still work, also through a link that stays inside.
    ASSERT_TRUE(QFile::link(filesFolder() + QLatin1Char('/') + name, filesFolder() + QStringLiteral("/sub/alias")));
    for (const QString& path : {name, QStringLiteral("sub/alias"), QStringLiteral("./sub//alias")})
        EXPECT_TRUE(CopyOut2(path).data.has_value()) << path.toStdString();
}

// A client cannot point the store elsewhere: the storage setting is out of
// reach of client SQL, and an upload always lands in the folder.
TEST_F(DocumentsTest, AClientCannotMoveTheStorageFolder)
{
    const QString update =
        QStringLiteral("UPDATE Settings SET Setting_value = '%1' WHERE Setting_id = 2").arg(outside.path());
    CheckIn(*channel, Bytes(1));
    EXPECT_FALSE(admin->Exec(U(update)));
    const QStringList outsideBefore = Listing(outside.path());
    EXPECT_FALSE(CheckIn(*channel, Bytes(3)).first.isEmpty());
    EXPECT_EQ(Listing(outside.path()), outsideBefore);
    EXPECT_EQ(Listing(filesFolder()).size(), 2);
}

TEST_F(DocumentsTest, AFailedCopyGivesNoNameAndLeavesNoFile)
{
    // The office's storage folder is gone.
    const QString gone = homePath(QStringLiteral("Gone"));
    server->container.RunOnDatabaseThread(
        [&] { server->dm.Conn.SaveSetting(2, QStringLiteral("Storage path"), gone); });
    const auto [name, reports] = CheckIn(*channel, Bytes(100));
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(ErrorMessage().contains(gone)) << ErrorMessage().toStdString();
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(LogText().contains(QStringLiteral("CopyStreamToFile2:")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("DocCheckIn:")));
}

TEST_F(DocumentsTest, CheckInTwoNeedsTheAccessTextAndStoresEmptyUploads)
{
    const auto call = [&](const QString& access, const QByteArray& data) {
        const RpcReply r = channel->call(QStringLiteral("TMethodAdmin.DocCheckIn_2"),
                                         {2, LP(access), RpcValue::fromBytes(data), true});
        return std::make_pair(r.resultValue().toString(), r.outValue(0).toArray());
    };
    const auto wrong = call(QStringLiteral("NvDocStore;Access2013"), Bytes(10));
    EXPECT_TRUE(wrong.first.isEmpty());
    EXPECT_EQ(ErrorMessage(), QStringLiteral("Incorrect Login"));
    EXPECT_FALSE(QFileInfo::exists(filesFolder()));

    // An empty upload makes an empty file and no report.
    const auto empty = call(DocumentStore::AccessText, QByteArray());
    ASSERT_FALSE(empty.first.isEmpty());
    EXPECT_TRUE(empty.second.isEmpty());
    EXPECT_EQ(QFileInfo(filesFolder() + QLatin1Char('/') + empty.first).size(), 0);
}

TEST_F(DocumentsTest, PreviewsWithoutAStream)
{
    const QString name = CheckIn(*channel, Bytes(5)).first;
    server->Execute(QStringLiteral("INSERT INTO Documents VALUES (1, 'Lease', ?)"), {name});
    channel->call(QStringLiteral("TMethodAdmin.FreeFileList"), {7});  // leaves a text in ErrorMsg
    const QString earlier = ErrorMessage();

    // An empty name: nothing happens.
    EXPECT_FALSE(CopyOut(*channel, QStringLiteral("Doc_id = 1"), QString()).data.has_value());
    EXPECT_EQ(ErrorMessage(), earlier);
    // No document row.
    EXPECT_FALSE(CopyOut(*channel, QStringLiteral("Doc_id = 9"), name).data.has_value());
    EXPECT_EQ(ErrorMessage(), QStringLiteral("The required document (Doc_id = 9) not found in database!."));
    // A criterion that is not a read is no document either.
    EXPECT_FALSE(CopyOut(*channel, QStringLiteral("1; DELETE FROM Documents"), name).data.has_value());
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Count(*) FROM Documents")).toInt(), 1);
    // The row exists but its file does not: logged, ErrorMsg unchanged.
    channel->call(QStringLiteral("TMethodAdmin.FreeFileList"), {7});
    EXPECT_FALSE(CopyOut(*channel, QStringLiteral("Doc_id = 1"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"))
                     .data.has_value());
    EXPECT_EQ(ErrorMessage(), earlier);
    EXPECT_TRUE(LogText().contains(QStringLiteral("DocCopyOutForPreview:File not found 0123456789ABCDEF0123456789ABCDEF")));
}

TEST_F(DocumentsTest, DeletionKeepsFilesOtherRowsStillNameAndRefusesWhatTheGuardRefuses)
{
    const QString shared = CheckIn(*channel, Bytes(5)).first;
    server->Execute(QStringLiteral("INSERT INTO Documents VALUES (1, 'Lease', ?), (2, 'Copy of the lease', ?)"),
                    {shared, shared});
    EXPECT_TRUE(Delete(*channel, QStringLiteral("Doc_id = 1")));
    EXPECT_TRUE(QFileInfo::exists(filesFolder() + QLatin1Char('/') + shared));
    EXPECT_TRUE(Delete(*channel, QStringLiteral("Doc_id = 2")));
    EXPECT_FALSE(QFileInfo::exists(filesFolder() + QLatin1Char('/') + shared));

    // No matching row: nothing to do, and no failure.
    EXPECT_TRUE(Delete(*channel, QStringLiteral("Doc_id = 5")));

    // A deletion the database refuses answers False with its text and keeps
    // the file.
    const QString kept = CheckIn(*channel, Bytes(5)).first;
    server->Execute(QStringLiteral("INSERT INTO Documents VALUES (3, 'Permit', ?)"), {kept});
    server->Execute(QStringLiteral("CREATE TRIGGER KeepDocs BEFORE DELETE ON Documents BEGIN "
                                   "SELECT RAISE(ABORT, 'documents are kept'); END"));
    EXPECT_FALSE(Delete(*channel, QStringLiteral("Doc_id = 3")));
    EXPECT_TRUE(ErrorMessage().contains(QStringLiteral("documents are kept"))) << ErrorMessage().toStdString();
    EXPECT_TRUE(QFileInfo::exists(filesFolder() + QLatin1Char('/') + kept));
    EXPECT_TRUE(LogText().contains(QStringLiteral("DocDelete:")));
    // Client SQL stays under the guard here too.
    EXPECT_FALSE(Delete(*channel, QStringLiteral("Doc_id = 3; DROP TABLE Documents")));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Count(*) FROM Documents")).toInt(), 1);
}

} // namespace Method_Admin_DocumentsTest
