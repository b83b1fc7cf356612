/*
 * Builds a feed event from one JSON object, putting "anonymous" in place of an empty author or
 * nick. Repository creation and deletion get a translated sentence naming the repository in place
 * of the server's text, and every description then passes through translateCommitDesc.
 */
#include "api/event.h"

#include "api/requests/request-helpers.h"
#include "utils/translate-commit-desc.h"
#include "utils/utils.h"

#include <QCoreApplication>

namespace {

// Runs during static initialisation; the stored value only forces the call.
const int kCorvEventTypesRegistered = registerRecordMetaTypes<CorvEvent>();

QString orAnonymous(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("anonymous") : name;
}

} // namespace

CorvEvent CorvEvent::fromJsonObject(const json_t *object)
{
    CorvEvent event;
    event.author = jsonGetString(object, "author");
    // Taken before the substitution below, which would otherwise hide an absent author.
    event.anonymous = event.author.isEmpty();
    event.author = orAnonymous(event.author);
    event.nick = orAnonymous(jsonGetString(object, "nick"));
    event.repo_id = jsonGetString(object, "repo_id");
    event.repo_name = jsonGetString(object, "repo_name");
    event.commit_id = jsonGetString(object, "commit_id");
    event.etype = jsonGetString(object, "etype");
    event.desc = jsonGetString(object, "desc");
    event.time = jsonGetInt64(object, "time");

    if (event.etype == QLatin1String("repo-create"))
        event.desc = QCoreApplication::translate("QObject", "Created repository \"%1\"")
                         .arg(event.repo_name);
    else if (event.etype == QLatin1String("repo-delete"))
        event.desc = QCoreApplication::translate("QObject", "Deleted repository \"%1\"")
                         .arg(event.repo_name);
    event.desc = translateCommitDesc(event.desc);
    return event;
}

std::vector<CorvEvent> CorvEvent::listFromJsonArray(const json_t *array)
{
    return jsonReadArray(array, &CorvEvent::fromJsonObject);
}

QString CorvEvent::toString() const
{
    // The multi-argument arg fills all five places at once, so a "%1" inside a value is not
    // substituted again.
    return QStringLiteral("type=\"%1\",author=\"%2\",repo_name=\"%3\",desc=\"%4\",commit=\"%5\"")
        .arg(etype, author, repo_name, desc, commit_id);
}

bool CorvEvent::hasCommit() const
{
    return !commit_id.isEmpty();
}
