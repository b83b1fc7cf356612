#pragma once
// Where the data of a drive read lies: a range of a local file (the local
// copy, or the partial file of a running download).

#include <QString>

struct FileBlock {
    QString path;
    qint64 offset = 0;
    qint64 count = 0;
};
