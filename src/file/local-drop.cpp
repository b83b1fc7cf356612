#include "file/local-drop.h"

#include "file/arrival-queue.h"
#include "file/file-mgr.h"

#include <memory>

void LocalDrop::start(const QString &destination, const QStringList &sources, const QString &targetKey,
                      const QString &targetLocal, int copy, const QDeadlineTimer &deadline,
                      std::function<void(int)> done)
{
    ArrivalQueue::instance()->enter(
        targetKey, deadline, [destination, sources, targetLocal, copy, done](const ArrivalQueue::TurnPtr &turn) {
            if (!turn) {
                done(-1);
                return;
            }
            const auto held = std::make_shared<ArrivalQueue::TurnPtr>(turn);
            done(FileMgr::instance()->copyLocalFiles(destination, sources, targetLocal, copy,
                                                     [held] { held->reset(); }));
        });
}
