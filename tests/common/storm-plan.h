#pragma once
// The commands of a storm of changes among a few folders, drawn from a
// seed: copies, moves (some into the folder their item is in), renames,
// removes, creates whose file is written and uploaded, and edits of files
// there before the storm, written and uploaded. Each names an item as it
// would be named had the commands before it run one after another, the way
// a server names arrivals ("X (1).txt" where X is taken): many find their
// item, some find it gone or renamed by a command that ran first.
//
// Each command goes to one of several peers, in turn; a copy of a created
// file, under any name it is later known by, to the peer that created it,
// which sent its upload before. Now and then the next peer removes a file
// just created, or renames or moves a file just edited, once its upload is
// asked, or reads a file just renamed or removed under its old name, once
// the change is answered. No other remove takes a created or edited file,
// nor is a file edited twice or once a remove took an item of its line:
// what was written is to be found at the end, save what such a remove
// took. Every third command is of the kind drawn least so far (a move into
// its own folder counted apart), so that each kind is tried a few times.

#include <QByteArray>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <random>
#include <vector>

struct StormCommand
{
    enum Kind { Copy, Move, Rename, Remove, Create, Edit, Read };

    Kind kind = Create;
    int peer = 0;
    QString folder; // the item's
    QString name;
    QString to; // the folder a copy or move goes to; a rename's new name
    QByteArray content; // what a create or an edit writes
    // The command before, by another peer, whose file this one takes once
    // that one's calls are over; -1: none.
    int after = -1;

    QString text() const
    {
        static const char *const words[] = {"copy", "move", "rename", "remove", "create", "edit", "read"};
        QString line = QStringLiteral("%1 %2/%3").arg(QLatin1String(words[kind]), folder, name);
        if (after >= 0)
            line += QStringLiteral(" (at once after %1)").arg(after);
        return to.isEmpty() ? line : line + QStringLiteral(" -> ") + to;
    }
};

class StormPlan
{
public:
    StormPlan(quint32 seed, const QStringList &folders, int filesEach, int commands, int peers)
        : m_random(seed), m_folders(folders), m_filesEach(filesEach), m_peers(peers)
    {
        for (const QString &folder : folders) {
            for (int i = 0; i < filesEach; ++i)
                m_names[folder] << firstName(folder, i);
        }
        for (int i = 0; i < commands; ++i) {
            m_commands.push_back(draw(i, seed));
            // Now and then what a copy or move brought is moved on at once,
            // by the peer that brought it; a file just created is taken at
            // once by the next peer; more often (they are few), a file just
            // edited is, and one just renamed or removed is read under its old
            // name, as another program would that still shows it.
            const StormCommand last = m_commands.back();
            const bool often = last.kind >= StormCommand::Rename && last.kind != StormCommand::Create;
            if (i + 1 == commands || below(often ? 2 : 4) != 0)
                continue;
            if (last.kind <= StormCommand::Move)
                m_commands.push_back(movedOn(last));
            else if (last.kind == StormCommand::Create || last.kind == StormCommand::Edit)
                m_commands.push_back(takenAtOnce(last, i));
            else
                m_commands.push_back(readAtOnce(last, i));
            ++i;
        }
    }

    // The name of a folder's i-th file before the storm.
    static QString firstName(const QString &folder, int i) { return QStringLiteral("%1-%2.txt").arg(folder).arg(i); }

    // The create a name comes from; -1 for one there before the storm.
    static int createdBy(const QString &name)
    {
        static const QRegularExpression created(QStringLiteral("new(\\d+)"));
        const QRegularExpressionMatch match = created.match(name);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    const std::vector<StormCommand> &commands() const { return m_commands; }

private:
    // The engine's own numbers, not a distribution's: the same commands
    // for a seed with any standard library.
    int below(int n) { return int(m_random() % quint32(n)); }
    QString anyFolder() { return m_folders.at(below(m_folders.size())); }

    // The name a server gives an item arriving in folder as wanted.
    QString arrival(const QString &folder, const QString &wanted) const
    {
        if (!m_names[folder].contains(wanted))
            return wanted;
        const int dot = wanted.lastIndexOf('.');
        for (int n = 1;; ++n) {
            const QString numbered = QStringLiteral("%1 (%2)%3").arg(wanted.left(dot)).arg(n).arg(wanted.mid(dot));
            if (!m_names[folder].contains(numbered))
                return numbered;
        }
    }

    // The file before the storm that a name comes from ("d0-1.txt" for
    // "r7-d0-1 (1).txt"); empty for a created one.
    QString origin(const QString &name) const
    {
        if (createdBy(name) >= 0)
            return QString();
        for (const QString &folder : m_folders) {
            for (int i = 0; i < m_filesEach; ++i) {
                const QString first = firstName(folder, i);
                if (name.contains(first.chopped(4)))
                    return first;
            }
        }
        return QString();
    }

    // The names in folder that a command of kind may take.
    QStringList takeable(const QString &folder, StormCommand::Kind kind) const
    {
        QStringList names;
        for (const QString &name : m_names[folder]) {
            const QString from = origin(name);
            if (kind == StormCommand::Remove && (from.isEmpty() || m_edited.contains(from)))
                continue;
            // A small file (an edit's bytes cover it whole) where it was
            // before the storm, which has a local copy to write into.
            const bool untouched = name == from && name.startsWith(folder + "-") && !name.endsWith("-0.txt");
            if (kind == StormCommand::Edit && (!untouched || m_edited.contains(from) || m_removed.contains(from)))
                continue;
            names << name;
        }
        return names;
    }

    // The kinds drawn, by StormCommand::Kind up to edits, then a move into
    // its own folder.
    static const int kKinds = StormCommand::Edit + 2;

    StormCommand draw(int index, quint32 seed)
    {
        StormCommand command;
        command.folder = anyFolder();
        const int roll = below(100);
        int kind = roll < 20   ? StormCommand::Copy
                   : roll < 36 ? StormCommand::Move
                   : roll < 44 ? kKinds - 1
                   : roll < 58 ? StormCommand::Rename
                   : roll < 68 ? StormCommand::Remove
                   : roll < 88 ? StormCommand::Create
                               : StormCommand::Edit;
        if (index % 3 == 2)
            kind = int(std::min_element(m_drawn, m_drawn + kKinds) - m_drawn);
        const bool inPlace = kind == kKinds - 1;
        command.kind = inPlace ? StormCommand::Move : StormCommand::Kind(kind);
        QStringList names = takeable(command.folder, command.kind);
        // Files to edit are few: any folder's will do.
        for (int i = 1; command.kind == StormCommand::Edit && names.isEmpty() && i < m_folders.size(); ++i) {
            command.folder = m_folders.at((m_folders.indexOf(command.folder) + 1) % m_folders.size());
            names = takeable(command.folder, command.kind);
        }
        if (names.isEmpty())
            command.kind = StormCommand::Create;
        ++m_drawn[command.kind == StormCommand::Create ? int(StormCommand::Create) : kind];
        command.peer = index % m_peers;
        if (command.kind == StormCommand::Create) {
            command.name = QStringLiteral("new%1.txt").arg(index);
            command.content = QStringLiteral("seed %1, written by create %2").arg(seed).arg(index).toUtf8();
            m_names[command.folder] << command.name;
            m_peers_of_creates[index] = command.peer;
            return command;
        }
        command.name = names.at(below(names.size()));
        const int creator = createdBy(command.name);
        if (creator >= 0 && command.kind == StormCommand::Copy)
            command.peer = m_peers_of_creates.value(creator);
        if (command.kind == StormCommand::Edit) {
            // Longer than any file it may find, so that it covers all of it.
            command.content =
                QStringLiteral("seed %1, written by edit %2").arg(seed).arg(index).leftJustified(48, '.').toUtf8();
            m_edited << origin(command.name);
        } else if (command.kind == StormCommand::Rename) {
            command.to = QStringLiteral("r%1-%2").arg(index).arg(command.name);
            m_names[command.folder].replace(m_names[command.folder].indexOf(command.name), command.to);
        } else if (command.kind == StormCommand::Remove) {
            m_names[command.folder].removeOne(command.name);
            m_removed << origin(command.name);
        } else {
            command.to = inPlace ? command.folder : anyFolder();
            // Named before the item leaves: in place, its own name is taken.
            const QString arrived = arrival(command.to, command.name);
            if (command.kind == StormCommand::Move)
                m_names[command.folder].removeOne(command.name);
            m_names[command.to] << arrived;
            m_arrived = arrived;
        }
        return command;
    }

    // By the next peer, of the file the create or edit before wrote: a
    // created file removed, an edited one renamed or moved.
    StormCommand takenAtOnce(const StormCommand &before, int beforeIndex)
    {
        StormCommand command;
        command.peer = (before.peer + 1) % m_peers;
        command.folder = before.folder;
        command.name = before.name;
        command.after = beforeIndex;
        if (before.kind == StormCommand::Create) {
            command.kind = StormCommand::Remove;
            m_names[command.folder].removeOne(command.name);
        } else if (below(2) == 0) {
            command.kind = StormCommand::Rename;
            command.to = QStringLiteral("r%1-%2").arg(beforeIndex + 1).arg(command.name);
            m_names[command.folder].replace(m_names[command.folder].indexOf(command.name), command.to);
        } else {
            command.kind = StormCommand::Move;
            do
                command.to = anyFolder();
            while (command.to == command.folder);
            m_names[command.folder].removeOne(command.name);
            m_names[command.to] << arrival(command.to, command.name);
        }
        return command;
    }

    // A read, by the next peer, of the file the rename or remove before took.
    StormCommand readAtOnce(const StormCommand &before, int beforeIndex)
    {
        StormCommand command;
        command.kind = StormCommand::Read;
        command.peer = (before.peer + 1) % m_peers;
        command.folder = before.folder;
        command.name = before.name;
        command.after = beforeIndex;
        return command;
    }

    // A move of what the copy or move before brought, into another folder.
    StormCommand movedOn(const StormCommand &before)
    {
        StormCommand command;
        command.kind = StormCommand::Move;
        command.peer = before.peer;
        command.folder = before.to;
        command.name = m_arrived;
        do
            command.to = anyFolder();
        while (command.to == command.folder);
        m_names[command.folder].removeOne(command.name);
        m_names[command.to] << arrival(command.to, command.name);
        return command;
    }

    std::mt19937 m_random;
    const QStringList m_folders;
    const int m_filesEach;
    const int m_peers;
    QMap<QString, QStringList> m_names; // as the commands so far would leave them
    QMap<int, int> m_peers_of_creates;
    QString m_arrived; // the name the last copy or move brought
    QSet<QString> m_edited; // the files before the storm that an edit took, by origin
    QSet<QString> m_removed; // ... that a remove took an item of
    int m_drawn[kKinds] = {}; // commands drawn of each kind
    std::vector<StormCommand> m_commands;
};
