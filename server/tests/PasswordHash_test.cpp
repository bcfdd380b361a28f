// Stored password hashes: every hash made so far (by any PBKDF2-HMAC-SHA256
// of the same form) still verifies, whichever way the server computes it, and
// a check handed to the password threads answers the same as one made in place.
#include "PasswordHash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace PasswordHash_test {

// Worked out apart from the server (PBKDF2-HMAC-SHA256, 32 bytes); the first
// is the published test vector of RFC 7914 (its first 32 bytes).
struct StoredCase {
    QString password;
    QString stored;
};
const StoredCase Stored[] = {
    {QStringLiteral("passwd"), QStringLiteral("pbkdf2-sha256$1$c2FsdA==$VawEblbjCJ/sFpHCJUS2BflBhSFt3gRl5oudV8INrLw=")},
    {QStringLiteral("Password"), QStringLiteral("pbkdf2-sha256$80000$TmFDbA==$TdzY9guYviGDDO5e8icB+WQaRBjQTAQUrv8Ih2s0q1Y=")},
    {QStringLiteral("كلمة السر"),
     QStringLiteral("pbkdf2-sha256$100000$MDEyMzQ1Njc4OWFiY2RlZg==$1jpe8lysC+utlFlM8C+OhMaYDy+3C5tzppb//n2hjnw=")},
    {QString(), QStringLiteral("pbkdf2-sha256$2$c2FsdA==$YjhEZiZNqtxBRAGMa9hkZIJys02omA0xUh/8zpKuADs=")},
    {QStringLiteral("pässwörd"),
     QStringLiteral("pbkdf2-sha256$1000$AAH+/wAB/v8AAf7/AAH+/w==$omL7ivlV72/BZiZPiMRVPa2zPBfme8TYx2Akm3al5DY=")},
};

// The stored form with the last byte of its key changed.
QString WithKeyChanged(const QString& stored)
{
    const qsizetype cut = stored.lastIndexOf(QLatin1Char('$')) + 1;
    QByteArray key = QByteArray::fromBase64(stored.mid(cut).toLatin1());
    key[key.size() - 1] = char(key[key.size() - 1] ^ 1);
    return stored.left(cut) + QString::fromLatin1(key.toBase64());
}

TEST(PasswordHash, StoredHashesVerifyOnlyWithTheirPassword)
{
    for (const StoredCase& c : Stored) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_TRUE(PasswordHash::isHash(c.stored));
        EXPECT_TRUE(PasswordHash::verify(c.password, c.stored));
        EXPECT_FALSE(PasswordHash::verify(c.password + QLatin1Char('x'), c.stored));
        EXPECT_FALSE(PasswordHash::verify(c.password, WithKeyChanged(c.stored)));
        // The same answers on the password threads.
        EXPECT_EQ(PasswordHash::verifyOnCheckThreads(c.password, c.stored), std::optional<bool>(true));
        EXPECT_EQ(PasswordHash::verifyOnCheckThreads(c.password + QLatin1Char('x'), c.stored), std::optional<bool>(false));
    }
    const QString made = PasswordHash::hashOnCheckThreads(QStringLiteral("كلمة جديدة"));
    EXPECT_TRUE(made.startsWith(QStringLiteral("pbkdf2-sha256$100000$")));
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("كلمة جديدة"), made));
}

// A login whose workstation went away before a password thread was free for
// it costs no check, even with the right password.
TEST(PasswordHash, ACheckForAWorkstationThatWentAwayIsNotMade)
{
    const std::atomic<bool> gone{true};
    for (const StoredCase& c : Stored)
        EXPECT_EQ(PasswordHash::verifyOnCheckThreads(c.password, c.stored, &gone), std::nullopt) << c.stored.toStdString();
    const std::atomic<bool> here{false};
    EXPECT_EQ(PasswordHash::verifyOnCheckThreads(Stored[0].password, Stored[0].stored, &here), std::optional<bool>(true));
}

} // namespace PasswordHash_test
