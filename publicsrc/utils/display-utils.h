#pragma once
// Short texts for the user: sizes, speeds, how long ago; texts fitted or
// escaped for widgets; file-name checks; simple "key value" lines.

#include <QDateTime>
#include <QFont>
#include <QString>

// "0B", "1023B", "1.5KB", "1024.0KB", "1.0MB", ... (one decimal).
QString readableSize(qint64 bytes);
// readableSize with the exact count: "1.5KB(1536 byte)".
QString sizeWithBytes(quint64 bytes);
// Truncated, no decimals: "1024B", "1KB", "1MB", "1GB".
QString shortSizeText(qint64 bytes);
// "0 B/s", "1023 B/s", "1.0 KB/s", ... (one decimal).
QString speedText(qint64 bytesPerSecond);
// value / 100 with two, one or no decimals for below 10, below 100 and above.
QString hundredthsText(int value);
// Bytes of a size text such as "1.5KB" or "12B"; 0 for anything else.
qint64 parseSizeText(const QString &text);

// "Just now", "5 minutes ago", "2 hours ago", "3 days ago", or the local
// date "yyyy-MM-dd" from 14 days on.
QString relativeTimeText(qint64 secondsSinceEpoch,
                         qint64 nowMSecs = QDateTime::currentMSecsSinceEpoch());

// The text cut from its end with "..." appended when it is wider than maxWidth.
QString elideText(const QString &text, const QFont &font, int maxWidth);
int textWidth(const QString &text, const QFont &font);
// Doubles "&" so that menus and buttons show it instead of a shortcut mark.
QString escapeAmpersand(const QString &text);
// True when name holds any of \ / : * ? " < > |; found lists those that
// occur, in that order, each after a space.
bool hasInvalidFileNameChars(const QString &name, QString &found);

using KeyValueCallback = bool (*)(void *userData, const char *key, const char *value);
// Walks "key value" lines of text, changing it in place: empty lines are
// skipped, the key ends at the first space and the value is the rest. False
// when a line has no space, the callback returns false or either is missing.
bool parseKeyValueLines(char *text, KeyValueCallback callback, void *userData);
