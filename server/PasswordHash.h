#pragma once
// Passwords are stored as salted PBKDF2-SHA256 hashes, never in a reversible
// form: "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>" (about 90
// characters; the column User_pass holds 128).

#include <QString>

namespace PasswordHash {

// A new hash with a random salt.
QString hash(const QString& password);
// Whether password matches the stored hash. Anything that is not a hash of
// this form (an empty value, an old letter-pair password) never matches.
bool verify(const QString& password, const QString& stored);
bool isHash(const QString& stored);

} // namespace PasswordHash
