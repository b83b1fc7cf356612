#pragma once
// Copies and moves into one target folder, one after another. Each tells
// the names its items arrive under from the folder's listings before and
// after it, which another one's arrivals in between would confuse. A job
// waits for its turn until its deadline at most. GUI thread only.

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

class ArrivalQueue : public QObject
{
    Q_OBJECT
public:
    // The target folder is its holder's until the last copy of the turn goes.
    class Turn
    {
    public:
        Turn(ArrivalQueue *queue, const QString &target) : m_queue(queue), m_target(target) {}
        ~Turn();
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

    private:
        ArrivalQueue *m_queue;
        QString m_target;
    };
    using TurnPtr = std::shared_ptr<Turn>;
    using Start = std::function<void(const TurnPtr &turn)>;

    static ArrivalQueue *instance();
    // start runs once: with the turn once every job before it into target
    // is over, or with none when the deadline passed first.
    void enter(const QString &target, const QDeadlineTimer &deadline, Start start);

private:
    using QObject::QObject;
    void letGo(const QString &target);
    void giveUp(const QString &target, quint64 id);

    struct Waiter
    {
        quint64 id;
        Start start;
    };
    QSet<QString> m_held;
    QHash<QString, std::deque<Waiter>> m_waiting;
    quint64 m_last = 0;
};
