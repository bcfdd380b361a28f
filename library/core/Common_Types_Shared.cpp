/*
 * Writes log lines, joins SQL conditions, empties the Temp folder and converts a user's rights
 * between records, a bit mask and two separated strings. The mask and the identity string both run
 * through TableRights::AdminFlags, so that table decides which bit and which position belongs to
 * which member. The strings identify a field by its position alone, so EncodeUserRights and
 * DecodeUserRights must change together.
 */
#include "Common_Types_Shared.h"

#include "Errors.h"
#include "T11_Routines.h"
#include "Table_Rights.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

namespace Common_Types_Shared_detail {

QString boolText(bool b)
{
    return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

void refuseSeparator(const QString& what, const QString& text)
{
    if (text.contains(u'|'))
        throw EConvertError(QStringLiteral("The %1 \"%2\" may not contain \"|\".").arg(what, text));
}

} // namespace Common_Types_Shared_detail

bool AppendLogLine(const QString& Text)
{
    QString error;
    if (AppendToLogFile(Text, &error))
        return true;
    if (!LogToStderr()) {
        // The three texts go in with a single arg call, so a "%1" inside Text is not taken for a
        // placeholder.
        const QByteArray line = QStringLiteral("Cannot write the log file %1 (%2): %3\n").arg(LogFileName, error, Text).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
    return false;
}

QString ArabicOrEnglish(const QString& ArabicText, const QString& EnglishText)
{
    return BiText(ArabicText, EnglishText);
}

void JoinCondition(const QString& Condition, QString& Where, bool UseAnd)
{
    if (Condition.trimmed().isEmpty())
        return;
    if (!Where.trimmed().isEmpty())
        Where += UseAnd ? QStringLiteral(" And ") : QStringLiteral(" Or ");
    // The brackets hold a condition's own Or together: "b = 2 Or c = 3" added to "a = 1" gives "a
    // = 1 And (b = 2 Or c = 3)". What Where already held is not bracketed as a whole, so mixed And
    // and Or follow SQL's precedence.
    Where += u'(' + Condition + u')';
}

void ClearTempFolder()
{
    try {
        // With an empty AppPath the folder would be a relative "Temp", and files under the current
        // directory would be deleted.
        if (AppPath.isEmpty())
            return;
        const QString folder = AppPath + QStringLiteral("Temp");
        QDir dir(folder);
        if (!dir.exists() && !QDir().mkpath(folder))
            return;
        QCoreApplication* app = QCoreApplication::instance();
        // Only the application's own thread handles events between deletions, which keeps it
        // responsive while a full folder is emptied.
        const bool onAppThread = app && QThread::currentThread() == app->thread();
        // The list is taken once, so a file created while events run stays until a later call.
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            // A link is removed as a link (even one to a folder); real
            // subfolders stay.
            if (entry.isSymLink() || !entry.isDir())
                QFile::remove(entry.filePath());
            if (onAppThread)
                QCoreApplication::processEvents();
        }
    } catch (...) {
        // Emptying the folder is a courtesy; nothing may fail because of it.
    }
}

void DecodeAdminFlags(int Features, TzSecUserInfo& UserInfo)
{
    // Each listed member is assigned, false included, so no flag survives from the record's
    // earlier contents.
    for (const TableRights::TAdminFlag& f : TableRights::AdminFlags)
        UserInfo.secUser.*f.Member = (Features & f.Flag) != 0;
}

int EncodeAdminFlags(const TzSecUserInfo& UserInfo)
{
    // Only bits in the table are set, so an unlisted bit of a stored mask is lost when it is
    // decoded and encoded again.
    int features = 0;
    for (const TableRights::TAdminFlag& f : TableRights::AdminFlags)
        if (UserInfo.secUser.*f.Member)
            features |= f.Flag;
    return features;
}

void EncodeAdminFlags(const TzSecUserInfo& UserInfo, int& Features)
{
    Features = EncodeAdminFlags(UserInfo);
}

void EncodeUserRights(const TzSecUserInfo& UserInfo, const QList<TzSecUsersFormPreviliges>& Rights,
                      QString& UserGrPerm, QString& UserScrPerm)
{
    using namespace Common_Types_Shared_detail;
    // Both checks come before either output is assigned, so a refused name leaves UserGrPerm and
    // UserScrPerm as they were.
    refuseSeparator(QStringLiteral("user name"), UserInfo.User_name);
    for (const TzSecUsersFormPreviliges& r : Rights)
        refuseSeparator(QStringLiteral("screen key"), r.ScreenKey);

    QStringList identity{QString::number(UserInfo.User_id), UserInfo.User_name, QString::number(UserInfo.Parent_ID)};
    for (const TableRights::TAdminFlag& f : TableRights::AdminFlags)
        identity << boolText(UserInfo.secUser.*f.Member);
    UserGrPerm = identity.join(u'|');
    QStringList screens;
    for (const TzSecUsersFormPreviliges& r : Rights)
        screens << r.ScreenKey << boolText(r.CanOperate) << boolText(r.CanAdd) << boolText(r.CanEdit)
                << boolText(r.CanDel);
    UserScrPerm = screens.join(u'|');
}

void DecodeUserRights(const QString& UserGrPerm, const QString& UserScrPerm, TzSecUserInfo& UserInfo,
                      QList<TzSecUsersFormPreviliges>& Rights)
{
    const QStringView sep = u"|";
    QString rest = UserGrPerm;
    // Each read takes its token off the front of rest, so the reads must keep the order in which
    // EncodeUserRights writes the fields.
    UserInfo.User_id = NextTokenInt(rest, sep);
    UserInfo.User_name = NextToken(rest, sep);
    UserInfo.Parent_ID = NextTokenInt(rest, sep);
    for (const TableRights::TAdminFlag& f : TableRights::AdminFlags)
        UserInfo.secUser.*f.Member = NextTokenBool(rest, sep);

    Rights.clear();
    rest = UserScrPerm;
    // Each turn takes five tokens. A string that breaks off inside a screen still adds that
    // screen, and the rights it lacks read as false.
    while (!rest.isEmpty() && rest != sep) {
        TzSecUsersFormPreviliges r;
        r.ScreenKey = NextToken(rest, sep);
        r.CanOperate = NextTokenBool(rest, sep);
        r.CanAdd = NextTokenBool(rest, sep);
        r.CanEdit = NextTokenBool(rest, sep);
        r.CanDel = NextTokenBool(rest, sep);
        Rights.append(r);
    }
}
