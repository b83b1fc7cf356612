#pragma once
// The commands that change the names of one folder, one after another: a
// copy or move tells the names its items arrive under from the folder's
// listings before and after it, which another command's arrivals, renames
// or removals in between would confuse. A job waits for its turn until its
// deadline at most. One that needs several folders takes their turns in one
// sorted order, so that two such jobs never wait for each other. GUI thread
// only.

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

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
    // The turns of several folders, held together.
    using Turns = std::shared_ptr<std::vector<TurnPtr>>;
    using StartAll = std::function<void(const Turns &turns)>;

    static ArrivalQueue *instance();
    // start runs once: with the turn once every job before it into target
    // is over, or with none when the deadline passed first.
    void enter(const QString &target, const QDeadlineTimer &deadline, Start start);
    // As enter, for the turns of all targets (path keys; repeats count once),
    // taken in sorted order; none is kept when one does not come in time.
    void enterAll(const QStringList &targets, const QDeadlineTimer &deadline, StartAll start);

private:
    using QObject::QObject;
    void letGo(const QString &target);
    void giveUp(const QString &target, quint64 id);
    void enterFrom(const std::shared_ptr<QStringList> &targets, int index, const Turns &held,
                   const QDeadlineTimer &deadline, const StartAll &start);

    struct Waiter
    {
        quint64 id;
        Start start;
    };
    QSet<QString> m_held;
    QHash<QString, std::deque<Waiter>> m_waiting;
    quint64 m_last = 0;
};
