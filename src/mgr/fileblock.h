#pragma once
// Where the data of a drive read lies: a range of a local file (the local
// copy, or the partial file of a running download), already open.

#include <QFile>
#include <QString>
#include <memory>

struct FileBlock {
    QString path;
    std::shared_ptr<QFile> file;
    qint64 offset = 0;
    qint64 count = 0;
};
