#pragma once
// One of the user's contacts.

#include <QMetaType>
#include <QString>
#include <jansson.h>
#include <vector>

class ContactsInfo
{
public:
    QString contact_email;
    QString contact_name;
    qint64 contact_id = 0;
    qint64 avatar_uploaded = 0;
    QString contact_intro;
    QString contact_nick_name;
    QString contact_telephone;
    QString contact_real_name;
    QString contact_login_name;

    static ContactsInfo fromJsonObject(const json_t *object);
    // Whether the typed text occurs in one of the searchable fields, ignoring case.
    bool matches(const QString &text) const;
};

Q_DECLARE_METATYPE(std::vector<ContactsInfo>)
