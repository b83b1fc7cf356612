/*
 * Maps each permission to the one-letter code the server uses, with one inline function per letter
 * returning a fresh QString. The nineteen letters are all distinct, so no two functions share a
 * code.
 */
#pragma once
// The server's one-letter permission codes.

#include <QString>

// The letters follow no pattern: "k" is viewing a folder and "b" is deleting a file, so each code
// is looked up here, never derived.
inline QString permissionViewFolder() { return QStringLiteral("k"); }
inline QString permissionFilePreview() { return QStringLiteral("v"); }
inline QString permissionNewRepository() { return QStringLiteral("c"); }
inline QString permissionNewFolder() { return QStringLiteral("n"); }
inline QString permissionNewFile() { return QStringLiteral("a"); }
inline QString permissionDownload() { return QStringLiteral("d"); }
inline QString permissionShare() { return QStringLiteral("s"); }
inline QString permissionShareLink() { return QStringLiteral("j"); }
inline QString permissionUpdate() { return QStringLiteral("u"); }
inline QString permissionMove() { return QStringLiteral("m"); }
inline QString permissionRename() { return QStringLiteral("r"); }
inline QString permissionCopy() { return QStringLiteral("f"); }
inline QString permissionDeleteRepository() { return QStringLiteral("e"); }
inline QString permissionDeleteFile() { return QStringLiteral("b"); }
inline QString permissionDeleteFolder() { return QStringLiteral("w"); }
// The server sends these two as well; they have no label.
inline QString permissionLetterI() { return QStringLiteral("i"); }
inline QString permissionLetterO() { return QStringLiteral("o"); }
// These last two codes have their own names, unlike i and o.
inline QString permissionMirrorRestore() { return QStringLiteral("h"); }
inline QString permissionDataRecovery() { return QStringLiteral("g"); }
