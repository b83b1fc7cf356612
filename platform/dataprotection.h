#pragma once
// Per-user protection of small secrets at rest (the account token).

#include <QByteArray>

// The protected form: a fixed prefix followed by Base64 text. Empty on failure.
QByteArray protectData(const QByteArray &plain);
// True when stored looks like the output of protectData (as opposed to an old plain value).
bool isProtectedData(const QByteArray &stored);
// Turns a protected value back into the secret; false when it is not ours, was
// tampered with, or the user's key is gone or cannot be read now.
bool unprotectData(const QByteArray &stored, QByteArray *plain);
// Removes the user's key: nothing protected before can be opened again.
void forgetProtectionKey();
