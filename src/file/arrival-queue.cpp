/*
 * A folder is held while any Turn for it lives, and m_waiting queues, per held folder, the starts
 * still waiting, oldest first. The end of a Turn leads to letGo, which hands a new Turn to the
 * next waiter or frees the folder; giveUp, timed from a waiter's deadline, starts that waiter with
 * no turn.
 */
#include "file/arrival-queue.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QTimer>

ArrivalQueue::Turn::~Turn()
{
    // From the event loop: the next job never starts inside the end of the one before.
    const QPointer<ArrivalQueue> queue(m_queue);
    // The Turn is gone when the timer fires, so the target is copied; the QPointer makes the call
    // do nothing if the queue was destroyed first.
    const QString target = m_target;
    QTimer::singleShot(0, m_queue, [queue, target] {
        if (queue)
            queue->letGo(target);
    });
}

ArrivalQueue *ArrivalQueue::instance()
{
    static ArrivalQueue *queue = new ArrivalQueue(QCoreApplication::instance());
    return queue;
}

void ArrivalQueue::enter(const QString &target, const QDeadlineTimer &deadline, Start start)
{
    if (!m_held.contains(target)) {
        m_held.insert(target);
        start(std::make_shared<Turn>(this, target));
        return;
    }
    qDebug("%s(%d): a change in %s waits for the one before it", __FILE_NAME__, __LINE__,
           qUtf8Printable(target));
    const quint64 id = ++m_last;
    m_waiting[target].push_back({id, std::move(start)});
    // A forever deadline sets no timer: the waiter stays until letGo reaches it.
    if (!deadline.isForever())
        QTimer::singleShot(int(qMax<qint64>(0, deadline.remainingTime())), this,
                           [this, target, id] { giveUp(target, id); });
}

void ArrivalQueue::enterAll(const QStringList &targets, const QDeadlineTimer &deadline, StartAll start)
{
    // Duplicates go, so a job never waits for a turn it holds itself: {"b", "a", "b"} is taken as
    // "a", then "b".
    auto sorted = std::make_shared<QStringList>(targets);
    sorted->sort();
    sorted->removeDuplicates();
    enterFrom(sorted, 0, std::make_shared<std::vector<TurnPtr>>(), deadline, start);
}

void ArrivalQueue::enterFrom(const std::shared_ptr<QStringList> &targets, int index, const Turns &held,
                             const QDeadlineTimer &deadline, const StartAll &start)
{
    // Free turns are taken in a loop; one that must wait goes on from its
    // own start, which the event loop runs.
    for (; index < targets->size(); ++index) {
        const QString &target = targets->at(index);
        if (m_held.contains(target)) {
            enter(target, deadline, [this, targets, index, held, deadline, start](const TurnPtr &turn) {
                // Refused: clearing held drops the turns taken so far, each scheduling its own
                // letGo.
                if (!turn) {
                    held->clear();
                    start(nullptr);
                    return;
                }
                held->push_back(turn);
                enterFrom(targets, index + 1, held, deadline, start);
            });
            return;
        }
        m_held.insert(target);
        held->push_back(std::make_shared<Turn>(this, target));
    }
    start(held);
}

void ArrivalQueue::letGo(const QString &target)
{
    const auto found = m_waiting.find(target);
    if (found == m_waiting.end()) {
        m_held.remove(target);
        return;
    }
    const Start start = std::move(found->front().start);
    found->pop_front();
    if (found->empty())
        m_waiting.erase(found);
    // The folder stays in m_held across the hand-over, so a newcomer cannot slip ahead of the
    // waiter.
    start(std::make_shared<Turn>(this, target));
}

void ArrivalQueue::giveUp(const QString &target, quint64 id)
{
    const auto found = m_waiting.find(target);
    if (found == m_waiting.end())
        return;
    for (auto it = found->begin(); it != found->end(); ++it) {
        // A waiter that letGo already started is no longer listed, so its late timer does nothing.
        if (it->id != id)
            continue;
        const Start start = std::move(it->start);
        found->erase(it);
        if (found->empty())
            m_waiting.erase(found);
        qWarning("%s(%d): change refused: the one before it in %s is not over in time", __FILE_NAME__, __LINE__,
                 qUtf8Printable(target));
        start(nullptr);
        return;
    }
}
