#pragma once
// One item of a fake library's tree: a folder or a file with its contents.

#include <QByteArray>
#include <QtGlobal>

struct FakeEntry
{
    bool isDir = false;
    QByteArray content;   // files only
    qint64 mtime = 0;     // seconds since 1970
    int secretLevel = -1; // -1: the server sends none
};
