#include "mgr/bridgeserver.h"

#include "mgr/appmgr.h"

#include <QTcpSocket>

void BridgeServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    // Before the event loop runs again, so before anything is read.
    socket->setReadBufferSize(AppMgr::bounds().socketBuffer);
    socket->setSocketDescriptor(socketDescriptor);
    addPendingConnection(socket);
}
