#pragma once
// The bridge's command table: for each command word, how its fields come out
// of the argument text, how many it needs, and the work that answers it.
// Names may hold "|", so a path takes the parts that no other field can; a
// text that reads in more than one way is refused (s_fail), and so is a number
// field that is not a number the field takes (-1 for reads and writes,
// s_fail for the others): nothing is done with it. getAllRepo's library type
// alone reads as QString::toInt does (no number is 0: the user's own
// libraries), since no type can change or misdirect anything. An unknown word,
// too few fields, or a payload above BridgeConnection::kSmallFrame on any
// command but writeFile closes the connection without a reply; a smaller one
// is ignored. A line longer than kMaxLine on any command but moveFile, whose
// sources may run on, gets the command's failure answer unread; so does a
// moveFile line with a source longer than a drive path, or whose sources
// the bridge's budget cannot hold.

#include <QByteArray>
#include <QString>

class BridgeJob;

class BridgeCommands
{
public:
    // Characters: a drive path the file system could hold (4096 bytes
    // inside its library), a new name and the numbers fit many times over.
    static constexpr int kMaxLine = 32 * 1024;

    // Runs the command line on job, which it answers now or once its work is done.
    static void run(BridgeJob *job, QString line, const QByteArray &payload);
};
