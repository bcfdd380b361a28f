#pragma once
// Passwords are stored as salted PBKDF2-SHA256 hashes, never in a reversible
// form: "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>" (about 90
// characters; the column User_pass holds 128).

#include <QString>

#include <atomic>
#include <optional>

namespace PasswordHash {

// A new hash with a random salt.
QString hash(const QString& password);
// Whether password matches the stored hash. Anything that is not a hash of
// this form (an empty value, an old letter-pair password) never matches.
bool verify(const QString& password, const QString& stored);
bool isHash(const QString& stored);

// The same check on the threads that check logins (one per core, each below
// the server's other threads in priority), the caller waiting for it: the
// logins of a crowd are checked on every core at once, and the server's
// other work goes first. nullopt, unchecked, when `abandoned` is set by the
// time a thread is free for it (the workstation gave up waiting).
std::optional<bool> verifyOnCheckThreads(const QString& password, const QString& stored,
                                         const std::atomic<bool>* abandoned = nullptr);
// hash() on those threads.
QString hashOnCheckThreads(const QString& password);
// How many passwords those threads check at once.
int checkThreadCount();

// What a client is given in place of a stored password (where the system
// once handed the password out, e.g. the rows of secUsers in a user editor),
// in the letter-pair form the editor decodes. When the same text comes back
// it means "unchanged". The one cost: nobody can choose exactly this text as
// a password.
extern const QString Placeholder;  // "**********"
QString PlaceholderLP();
// The value to store for a password that a client sends as letter pairs:
// nullopt (keep the stored value) for the placeholder, else the hash of the
// decoded text. Throws EConvertError for malformed letter pairs.
std::optional<QString> StoredValueFor(const QString& passwordLP);

} // namespace PasswordHash
