#pragma once
// The key a workstation is given at a successful login so that, when it comes
// back after a lost connection or a restart of the server, it gets in without
// another password check. A password check costs tens of milliseconds of
// processor on purpose; after a restart every workstation of an office logs
// in again at once, and without the key a clerk's own first login would wait
// behind all of theirs.
//
// The key is the user's id, the moment it was given, 16 random bytes and an
// HMAC-SHA256 over them and over a digest of the user's stored password hash,
// under a 32-byte secret of this server kept in a file of its home folder
// (mode 0600; made at first need, kept across restarts). So:
//  - a key of another user, a key changed in any byte, or one made under
//    another secret does not match;
//  - changing the password (a new salt, a new hash) voids every key given
//    before; so does deleting the user or making it a group (the login's row
//    is then not found);
//  - a key older than LifetimeMs, or dated in the future, is not taken.
// A key that is not taken is never an error: the login falls back to the
// password check. It is a bearer secret of the same worth as the password the
// workstation keeps in memory beside it, and travels only where the password
// does.

#include <QByteArray>
#include <QString>

namespace UserSecurityToken {

// A week from the login (or the comeback) that was given it. A session has
// no time limit of its own: a workstation may be left running over a weekend
// and still come back after a Monday-morning restart on its key. A key is
// worth no more than the password the workstation keeps beside it, which
// never ages; the bound only ends a key that was copied out of a workstation
// unseen. A workstation running longer pays one password check at its next
// comeback and is given a new key then.
constexpr qint64 LifetimeMs = 7LL * 24 * 60 * 60 * 1000;
// Keys dated this far ahead of the server's clock are still taken (the clock
// set back a little between two runs of the server).
constexpr qint64 ClockSlackMs = 5LL * 60 * 1000;

enum class Verdict { Valid, Malformed, OtherUser, Expired, Void };

// The secret's file in the home folder (AppPath).
QString KeyFile();

// A new key for the user (text, base64url); empty when the server's secret
// cannot be read or made (the home folder not writable): the workstation then
// logs in with its password every time, as before.
QString Issue(int userId, const QString& storedHash, qint64 nowMs);

// Whether `token` lets user `userId` with that stored hash in at nowMs
// (milliseconds since the epoch, by the server's clock).
Verdict Check(const QString& token, int userId, const QString& storedHash, qint64 nowMs);

// Forgets the secrets read so far (they are read again from their files at
// the next need): for a test that replaces the file.
void ForgetKeys();

} // namespace UserSecurityToken
