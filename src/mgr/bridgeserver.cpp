#include "mgr/bridgeserver.h"

#include "mgr/appmgr.h"

#include <QTcpSocket>

void BridgeServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    // Before the event loop runs again, so before anything is read.
    socket->setReadBufferSize(AppMgr::bounds().socketBuffer);
    socket->setSocketDescriptor(socketDescriptor);
    // Every reply is written whole, its head held back for the block behind
    // it. Nagle's rule would keep a block's last piece until the peer
    // acknowledged the one before, which a peer may delay by 40 ms.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    addPendingConnection(socket);
}
