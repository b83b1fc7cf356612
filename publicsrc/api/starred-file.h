#pragma once
// One file the user has starred on the server.

#include <QMetaType>
#include <QString>
#include <jansson.h>
#include <vector>

class StarredFile
{
public:
    QString repo; // the library id
    QString repo_name;
    QString path; // inside the library
    qint64 size = 0;
    qint64 mtime = 0;
    qint32 secret_level = -1;

    static StarredFile fromJsonObject(const json_t *object);
    // One record per element, none left out; none when the value is not an array.
    static std::vector<StarredFile> listFromJsonArray(const json_t *array);

    QString key() const;
    QString displayName() const;
};

Q_DECLARE_METATYPE(StarredFile)
Q_DECLARE_METATYPE(std::vector<StarredFile>)
