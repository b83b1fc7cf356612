#pragma once
// One event of the server's activity feed.

#include <QMetaType>
#include <QString>
#include <jansson.h>
#include <vector>

class CorvEvent
{
public:
    QString author; // "anonymous" when the server names nobody
    QString nick;
    QString repo_id;
    QString repo_name;
    QString etype; // the kind of event
    QString commit_id;
    QString desc; // worded for the user
    qint64 time = 0;
    bool anonymous = false; // author was replaced by "anonymous"

    static CorvEvent fromJsonObject(const json_t *object);
    // One event per element, in order; none when the value is not an array.
    static std::vector<CorvEvent> listFromJsonArray(const json_t *array);

    QString toString() const;
    bool hasCommit() const;
};

Q_DECLARE_METATYPE(CorvEvent)
Q_DECLARE_METATYPE(std::vector<CorvEvent>)
