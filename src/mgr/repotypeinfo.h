#pragma once
// One of the drive's four library-type folders.

#include <QString>

struct RepoTypeInfo
{
    QString name; // translated, as the drive shows it
    qint32 type = 0; // 0 own, 1 personal share, 2 group, 3 department
};
