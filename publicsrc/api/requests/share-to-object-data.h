#pragma once
// The share controls of a library item: who it is shared to, and how.

#include <QMap>
#include <QMetaType>
#include <QString>

// One receiver of a share.
struct ShareToObjectData {
    QString permission;
    qint32 canInherit = 0;
    QString startExpireDate;
    QString expireDate;
    qint64 shareTo = 0;
    QString shareName;
};

// Every control of an item for one type and share type, keyed by receiver.
struct ShareToObjectDatas {
    QString message;
    bool canMultipleShare = false;
    QString repoId;
    QString path;
    qint32 type = 0;
    qint32 shareType = 0;
    QMap<qint64, ShareToObjectData> controls;
};

// The control of an item for one receiver.
struct OneShareToObjectData {
    QString message;
    QString repoId;
    QString path;
    qint32 type = 0;
    QString permission;
    qint32 canInherit = 0;
    QString startExpireDate;
    QString expireDate;
};

Q_DECLARE_METATYPE(ShareToObjectDatas)
Q_DECLARE_METATYPE(OneShareToObjectData)
