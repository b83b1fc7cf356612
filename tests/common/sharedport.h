#pragma once
// One loopback port in front of a plain and a TLS server: a connection that
// opens with a TLS handshake is relayed to the one, any other to the other.
// So an address can move from http:// to https:// and keep its port, as a
// self-hosted server's often does. Runs on threads of its own, so that peers
// that block without an event loop (the bridge client, another process) are
// served all the same.

#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class SharedPort
{
public:
    SharedPort(quint16 plainPort, quint16 tlsPort);
    ~SharedPort(); // closes the port and every relayed connection
    SharedPort(const SharedPort &) = delete;
    SharedPort &operator=(const SharedPort &) = delete;

    quint16 port() const { return m_port; } // 0 when it could not listen

private:
    void acceptLoop();
    void relay(int client);
    bool waitReadable(int fd); // false once stopping
    static int connectTo(quint16 port);

    const quint16 m_plainPort;
    const quint16 m_tlsPort;
    int m_listener = -1;
    int m_wake = -1; // readable once stopping
    quint16 m_port = 0;
    std::thread m_acceptor;
    std::mutex m_relaysMutex;
    std::vector<std::thread> m_relays;
};
