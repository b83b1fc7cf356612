#pragma once
// One user account the user may see.

#include <QMetaType>
#include <QString>
#include <jansson.h>
#include <vector>

class UsersInfo
{
public:
    QString email;
    QString dept_name;
    QString intro;
    QString telephone;
    QString nick_name;
    QString real_name;
    QString login_name;
    qint32 status = 0;
    qint64 id = 0;
    qint64 dept_id = 0;

    static UsersInfo fromJsonObject(const json_t *object);
    // Whether the typed text occurs in one of the searchable fields, ignoring case.
    bool matches(const QString &text) const;
};

Q_DECLARE_METATYPE(std::vector<UsersInfo>)
