#pragma once
// Hidden copies: what a copy into a folder writes (a file, or a folder with
// all it holds) under a hidden name in that folder, bearing this program's
// mark, before it is put under its own name whole. A process may die at any
// instant and leave one: such leftovers are removed, never a hidden copy
// that a copy or placing writes now.

#include <QByteArray>
#include <QString>

#include <atomic>

namespace platform {

// The hidden name a copy onto targetName is written under: at most 255
// bytes, ending in the mark (".a.txt.k3J9aQ2x.tovrin-download").
QString hiddenCopyName(const QString &targetName);
// Whether name is of that form: such an entry is no item of its folder.
bool isHiddenCopyName(const QString &name);
bool isHiddenCopyName(const QByteArray &name);

// A hidden name taken for one copy into a folder, from its making until it
// is placed or given up: the removal of leftovers passes it by meanwhile.
class HiddenCopy
{
public:
    // folder: an open descriptor of the copy's folder, which the caller
    // keeps open for the hidden copy's life.
    HiddenCopy(int folder, const QString &targetName);
    // What was written under the name goes, unless it was placed.
    ~HiddenCopy();
    HiddenCopy(const HiddenCopy &) = delete;
    HiddenCopy &operator=(const HiddenCopy &) = delete;

    const QByteArray &name() const { return m_name; }
    // It has its own name now: nothing is left to remove.
    void placed() { m_placed = true; }

private:
    int m_folder;
    QByteArray m_name;
    bool m_placed = false;
};

// Removes the hidden copy at name in folder unless one is written there
// now: true once it is gone.
bool removeLeftover(int folder, const QByteArray &name);
// The same for every hidden copy in folder.
void removeLeftovers(int folder);
// The same in root and every folder below it that is no link, until stop is
// set; the number removed.
int removeLeftoversBelow(const QString &root, const std::atomic<bool> &stop);

} // namespace platform
