#pragma once
// One of the user's groups.

#include <QMetaType>
#include <QString>
#include <jansson.h>
#include <vector>

class GroupInfo
{
public:
    qint64 id = 0;
    QString name;

    static GroupInfo fromJsonObject(const json_t *object);
    // Whether the typed text occurs in the name, ignoring case.
    bool matches(const QString &text) const;
};

Q_DECLARE_METATYPE(std::vector<GroupInfo>)
