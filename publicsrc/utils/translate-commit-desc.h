#pragma once
// The server's English descriptions of library changes in the user's
// language. For the GUI thread: the word table is built on first use.

#include <QHash>
#include <QString>

// A whole description: reverts, restored folders, renamed libraries and
// merges by their fixed forms, anything else line by line.
QString translateCommitDesc(const QString &description);
// One line such as: Added "a.txt" and 3 more files.
QString translateCommitDescLine(const QString &line);
// The server's operation words and their translated labels.
const QHash<QString, QString> &commitOperationNames();
