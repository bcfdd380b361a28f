#pragma once
// The rights each window test's user holds: exactly what the windows it
// drives need, so that every window is shown to work for a user given its
// rights and not only for the administrator (the server checks each write
// against the rights of the user who sends it).
//
// The fixtures (ClientTest, MainWindowTest, SecTest) give the test's user —
// the administrator's account of the test database, whose rows the demo data
// hangs on — the flags and the screen rights of its suite's row below, as the
// user editor stores them: a row per screen (every registered screen and
// every screen the rights table names), the listed ones with their rights,
// every other one with none. A suite without a row holds nothing at all.
//
//   {"ContractEditTest", 0, "Contract_Edit:Open,Add,Edit Check_IN:Open"},

#include "InProcessServer.h"

#include "Common_Types_Registries.h"
#include "Table_Rights.h"

#include <gtest/gtest.h>

namespace WindowRights {

struct TNeeds {
    const char* suite;   // the test suite (the fixture's class)
    int flags;           // administration flags (secUsers.Features)
    const char* screens; // "Screen:Open,Add,Edit,Delete …"; "*" every screen with every right
};

// The administrator's own: tests of the server link and of the data-access
// layer that prepare their data through it, not through a window.
inline constexpr int Administrator = 4095;

inline const TNeeds Table[] = {
    {"DataAccess", Administrator, "*"},
};

inline const TNeeds* Find(const QString& suite)
{
    for (const TNeeds& n : Table)
        if (suite == QLatin1String(n.suite))
            return &n;
    return nullptr;
}

// Every screen a right can be stored for: the registered ones and the ones
// the rights table names (the fleet's windows ask for them too).
inline QStringList AllScreens()
{
    RegisterClientRegistries();
    QStringList keys;
    for (const TScreen_List& s : ScreenList())
        if (!keys.contains(s.Key))
            keys << s.Key;
    auto add = [&](const QList<TableRights::TGrant>& grants) {
        for (const TableRights::TGrant& g : grants)
            if (g.kind == TableRights::TGrant::Kind::Screen && !keys.contains(g.screen))
                keys << g.screen;
    };
    for (const TableRights::TRule& r : TableRights::Rules())
        add(r.grants);
    for (const TableRights::TMethodRule& m : TableRights::MethodRules())
        add(m.grants);
    return keys;
}

// Gives the user (by default the administrator's account) the suite's rights
// (the current test's suite when none is named).
inline void Limit(ServerTestSupport::InProcessServer& server, QString suite = QString(),
                  int userId = ServerTestSupport::InProcessServer::AdminUserId)
{
    if (suite.isEmpty())
        suite = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name());
    const TNeeds* needs = Find(suite);
    server.Execute(QStringLiteral("UPDATE secUsers SET Features = ? WHERE User_id = ?"), {needs ? needs->flags : 0, userId});
    server.Execute(QStringLiteral("DELETE FROM secUsersList WHERE User_id = ?"), {userId});
    const QString screens = needs ? QString::fromLatin1(needs->screens) : QString();
    if (screens == QLatin1String("*"))
        return;  // no rows: every screen
    int id = 0;
    for (const QString& key : AllScreens()) {
        int features = 0;
        for (const QString& word : screens.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList parts = word.split(u':');
            if (parts.size() != 2 || parts[0] != key)
                continue;
            for (const QString& right : parts[1].split(u',', Qt::SkipEmptyParts))
                features |= right == u"Open" ? 1 : right == u"Add" ? 2 : right == u"Edit" ? 4 : right == u"Delete" ? 8 : 0;
        }
        server.Execute(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (?, ?, ?, ?)"),
                       {userId, ++id, key, features});
    }
}

} // namespace WindowRights
