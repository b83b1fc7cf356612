#pragma once
// The bridge's listening server. Every socket it makes takes in a bounded
// number of bytes from its first moment, so that one waiting for its place,
// or one whose request is being served, leaves what else its peer sends with
// the system.

#include <QTcpServer>

class BridgeServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit BridgeServer(QObject *parent) : QTcpServer(parent) {}

protected:
    void incomingConnection(qintptr socketDescriptor) override;
};
