#pragma once
// One message of the user's message list.

#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <jansson.h>
#include <vector>

class MsgInfo
{
public:
    QString msg_type;
    QString timestamp;
    QString detail; // worded for the user by the message-list reader
    QString file_name;
    QString priv_share_token;
    QString repo_id;
    QString grpmsg_topic;
    QString reply_msg;
    QString message;
    qint64 msg_from = 0;
    qint64 reply_from = 0;
    qint64 group_id = 0;
    qint64 share_from = 0;
    qint64 user_id = 0;
    qint32 user_type = 0;
    QString user_name;
    bool seen = false;
    qint64 id = 0;

    // Both fill only the fields every message has.
    static MsgInfo fromJsonObject(const json_t *object);
    static MsgInfo fromMap(const QVariantMap &map);
};

Q_DECLARE_METATYPE(MsgInfo)
Q_DECLARE_METATYPE(std::vector<MsgInfo>)
