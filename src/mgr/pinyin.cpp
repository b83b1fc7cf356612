/*
 * Maps Chinese characters from U+4E00 to U+9FA5 to their pinyin initial through the generated
 * table, and uses that mapping in a case-insensitive comparison of names.
 */
#include "mgr/pinyin.h"

#include <QRegularExpression>

namespace {

constexpr ushort kFirstChinese = 0x4E00;
constexpr ushort kLastChinese = 0x9FA5;

char initialOf(QChar c)
{
    // The index is the offset into the range: U+4E01 reads entry 1, and U+9FA5 reads the last
    // letter before the zero. Callers check isChineseChar() first.
    return pinyinInitialTable[c.unicode() - kFirstChinese];
}

} // namespace

bool isChineseChar(ushort codeUnit)
{
    return codeUnit >= kFirstChinese && codeUnit <= kLastChinese;
}

bool containsChinese(const QString &text)
{
    static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fa5}]+"));
    return chinese.match(text).hasMatch();
}

QString pinyinInitials(const QString &text)
{
    QString initials = text;
    for (QChar &c : initials) {
        if (isChineseChar(c.unicode()))
            c = QLatin1Char(initialOf(c));
    }
    return initials;
}

// Characters that share an initial compare equal and the walk goes on, so
// the order stays a strict weak ordering that sorting can rely on.
bool pinyinLessThan(const QString &a, const QString &b)
{
    const QString left = a.toLower();
    const QString right = b.toLower();
    if (!containsChinese(left) && !containsChinese(right))
        return left < right;
    const int common = qMin(left.size(), right.size());
    for (int i = 0; i < common; ++i) {
        const QChar x = left.at(i);
        const QChar y = right.at(i);
        if (x == y)
            continue;
        if (isChineseChar(x.unicode()) && isChineseChar(y.unicode())) {
            if (initialOf(x) == initialOf(y))
                continue;
            return initialOf(x) < initialOf(y);
        }
        return x.unicode() < y.unicode();
    }
    // When all shared positions are equal, "ab" sorts before "abc", and texts of equal length give
    // false both ways.
    return left.size() < right.size();
}
