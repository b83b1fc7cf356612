#pragma once
// Keeps the user's configuration away from other local users.

#include <QString>

// Makes the folder with its missing parents and restricts it to the owner (0700).
// False when the folder does not exist afterwards.
bool makePrivateDir(const QString &path);
// Restricts an existing file to the owner (0600).
void makePrivateFile(const QString &path);
// Removes the file, then its folder when nothing else is left in it.
void removeFileAndItsFolder(const QString &path);
