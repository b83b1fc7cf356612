#include "api/network-managers.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <utility>

namespace {

QList<QPointer<QNetworkAccessManager>> &madeManagers()
{
    static QList<QPointer<QNetworkAccessManager>> managers;
    return managers;
}

} // namespace

QNetworkAccessManager *NetworkManagers::make()
{
    madeManagers().removeAll(QPointer<QNetworkAccessManager>());
    auto *manager = new QNetworkAccessManager;
    madeManagers().append(manager);
    return manager;
}

void NetworkManagers::endAll()
{
    const QList<QPointer<QNetworkAccessManager>> managers = std::exchange(madeManagers(), {});
    for (const QPointer<QNetworkAccessManager> &manager : managers) {
        if (!manager)
            continue;
        // A receiver that heard of the abort would start again what the end stops.
        for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly)) {
            reply->disconnect();
            reply->abort();
        }
        // Its replies go with it, and it waits for its thread to end.
        delete manager.data();
    }
}
