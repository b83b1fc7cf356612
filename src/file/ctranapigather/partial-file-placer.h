#pragma once
// Puts a finished partial file at its target, only whole. On the target's
// own file system that is one rename. Across file systems (a mount below the
// cache folder) the bytes are copied on a thread of their own to a hidden
// name beside the target, flushed and their size checked, and only then
// renamed onto the target: a short copy never takes its place. An existing
// target is moved aside only once the new file is whole.
//
// Below the cache folder no folder on the way to the target may be a link.

#include <QObject>
#include <QString>

#include <memory>

class PartialFilePlacer : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Placed, Failed, Pending };

    explicit PartialFilePlacer(QObject *parent = nullptr);
    // A copy under way is given up; its hidden file goes.
    ~PartialFilePlacer() override;

    // Places partial (of size bytes) as targetName in targetDir; root, where
    // given, is the folder below which no folder may be a link. Pending: the
    // copy runs and finished() tells how it ended.
    Outcome place(const QString &partial, qint64 size, const QString &root, const QString &targetDir,
                  const QString &targetName);
    // What an existing target was moved aside to; empty when there was none.
    QString movedAside() const;
    // A pending copy ends without placing anything, and without finished().
    void cancel();

signals:
    void finished(bool placed);

private:
    struct Copy;

    bool commit(int fromFolder, const QByteArray &from);
    void copied();

    QString m_partial;
    QString m_target_dir;
    QString m_target_name;
    int m_folder = -1; // the target's folder, open while placing
    QString m_moved_aside;
    std::shared_ptr<Copy> m_copy;
};
