#pragma once
// Helpers of the window tests: a home folder with a database, messages
// recorded instead of shown, the language of the application for one test,
// and pictures of the windows.

#include "../ServerTestSupport.h"

#include "Archive_New.h"
#include "BackUp_RestoreSQLServer.h"
#include "T11_Gui.h"

#include <QDir>
#include <QWidget>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace WindowTestSupport {

class Recorder : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        kinds << request.kind;
        return request.kind == MessageKind::Question ? answer : true;
    }
    void clear()
    {
        texts.clear();
        kinds.clear();
    }
    bool answer = false;
    QStringList texts;
    QList<MessageKind> kinds;
};

// A home folder holding a new database, open in Conn; the backup clock reads
// 2014-03-10.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));
        SetApplicationLanguage(false);
        TArchiveNewInput in;
        in.Password1 = in.Password2 = QStringLiteral("pass word");
        CreateNewDatabase(in);
        Conn.SetFileName(ConfiguredDatabaseFile());
        Conn.Open();
        SetBackupClock([] { return QDateTime(QDate(2014, 3, 10), QTime(9, 0)); });
    }
    void TearDown() override
    {
        SetBackupClock({});
        SetApplicationLanguage(false);
        Conn.Close();
    }
    // Saves a picture of the window for a person to look at.
    static void grab(QWidget* w, const QString& name)
    {
        const QString folder = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/");
        QDir().mkpath(folder);
        w->grab().save(folder + name + QStringLiteral(".png"));
    }

    QTemporaryDir home;
    Tx11AdoConnection Conn;
    Recorder messages;
    ScopedMessagePresenter scopedMessages{&messages};
};

} // namespace WindowTestSupport
