#pragma once
// The commands of a storm of changes among a few folders, drawn from a
// seed: copies, moves (some into the folder their item is in), renames,
// removes, and creates whose file is written and uploaded. Each names an
// item as it would be named had the commands before it run one after
// another, the way a server names arrivals ("X (1).txt" where X is taken):
// many find their item, some find it gone or renamed by a command that ran
// first.
//
// Each command goes to one of several peers, in turn; a copy of a created
// file, under any name it is later known by, to the peer that created it,
// which sent its upload before. Removes never take a created file: its
// content is to be found at the end.

#include <QByteArray>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <random>
#include <vector>

struct StormCommand
{
    enum Kind { Copy, Move, Rename, Remove, Create };

    Kind kind = Create;
    int peer = 0;
    QString folder; // the item's
    QString name;
    QString to; // the folder a copy or move goes to; a rename's new name
    QByteArray content; // what a create writes

    QString text() const
    {
        static const char *const words[] = {"copy", "move", "rename", "remove", "create"};
        QString line = QStringLiteral("%1 %2/%3").arg(QLatin1String(words[kind]), folder, name);
        return to.isEmpty() ? line : line + QStringLiteral(" -> ") + to;
    }
};

class StormPlan
{
public:
    StormPlan(quint32 seed, const QStringList &folders, int filesEach, int commands, int peers)
        : m_random(seed), m_folders(folders), m_peers(peers)
    {
        for (const QString &folder : folders) {
            for (int i = 0; i < filesEach; ++i)
                m_names[folder] << firstName(folder, i);
        }
        for (int i = 0; i < commands; ++i) {
            m_commands.push_back(draw(i, seed));
            // Now and then what a copy or move brought is moved on at once,
            // by the peer that brought it.
            if (m_commands.back().kind <= StormCommand::Move && i + 1 < commands && below(4) == 0) {
                m_commands.push_back(movedOn(m_commands.back()));
                ++i;
            }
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

    StormCommand draw(int index, quint32 seed)
    {
        StormCommand command;
        command.folder = anyFolder();
        const int roll = below(100);
        command.kind = roll < 22 ? StormCommand::Copy
                       : roll < 44 ? StormCommand::Move
                       : roll < 62 ? StormCommand::Rename
                       : roll < 72 ? StormCommand::Remove
                                   : StormCommand::Create;
        QStringList names;
        for (const QString &name : m_names[command.folder]) {
            if (command.kind != StormCommand::Remove || createdBy(name) < 0)
                names << name;
        }
        if (names.isEmpty())
            command.kind = StormCommand::Create;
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
        if (command.kind == StormCommand::Rename) {
            command.to = QStringLiteral("r%1-%2").arg(index).arg(command.name);
            m_names[command.folder].replace(m_names[command.folder].indexOf(command.name), command.to);
        } else if (command.kind == StormCommand::Remove) {
            m_names[command.folder].removeOne(command.name);
        } else {
            // A move into the folder it is in, now and then.
            const bool inPlace = command.kind == StormCommand::Move && below(4) == 0;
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
    const int m_peers;
    QMap<QString, QStringList> m_names; // as the commands so far would leave them
    QMap<int, int> m_peers_of_creates;
    QString m_arrived; // the name the last copy or move brought
    std::vector<StormCommand> m_commands;
};
