/*
 * Asks the server about each name the caller proposes until the server holds one of them not,
 * passing one Search from lookup to lookup. Each lookup's callback holds the shared pointer, so
 * the search lives until done runs. Names the server holds are added in lower case, and each next
 * proposal sees all of them. All the lookups share one deadline.
 */
#include "file/server-free-name.h"

#include "file/drive-paths.h"
#include "file/server-item-lookup.h"

#include <QDebug>

#include <memory>
#include <utility>

namespace {

// Names the server may hold past a cut listing, asked one after another:
// each costs up to two requests.
const int kMostAsked = 8;

} // namespace

struct ServerFreeName::Search
{
    Account account;
    QString repoId;
    QString folder;
    Propose propose;
    QDeadlineTimer deadline;
    Done done;
    QSet<QString> heldByServer;
};

void ServerFreeName::start(const Account &account, const QString &repoId, const QString &folder, Propose propose,
                           const QDeadlineTimer &deadline, Done done)
{
    askNext(std::make_shared<Search>(
        Search{account, repoId, folder, std::move(propose), deadline, std::move(done), QSet<QString>()}));
}

void ServerFreeName::askNext(const std::shared_ptr<Search> &search)
{
    const QString name = search->propose(search->heldByServer);
    // The count is checked after proposing. Once eight names are held, the ninth proposal is not
    // asked, so a search makes at most eight lookups and then runs done once with an empty name.
    if (name.isEmpty() || search->heldByServer.size() >= kMostAsked) {
        qWarning("%s(%d): no name past the entries a listing of %s shows could be told free", __FILE_NAME__,
                 __LINE__, qUtf8Printable(search->folder));
        search->done(QString());
        return;
    }
    ServerItemLookup::start(search->account, search->repoId, DrivePaths::joinPath(search->folder, name),
                            search->deadline, [search, name](ServerItemLookup::Found found) {
                                using Found = ServerItemLookup::Found;
                                if (found == Found::Absent) {
                                    search->done(name);
                                    return;
                                }
                                // An Unknown answer ends the search with no name rather than
                                // trying the next proposal.
                                if (found == Found::Unknown) {
                                    search->done(QString());
                                    return;
                                }
                                qDebug("%s(%d): the server holds %s past the entries its folder's listing shows",
                                       __FILE_NAME__, __LINE__, qUtf8Printable(name));
                                // File and Folder both reach here, because the name is held.
                                search->heldByServer.insert(name.toLower());
                                askNext(search);
                            });
}
