#pragma once
// Ordering of names that mixes Chinese characters by their pinyin initials.

#include <QString>

// 20,902 lower-case letters and a zero: entry n is the first letter of the
// Mandarin reading of U+4E00 + n (generated, see tools/gen-pinyin-initials.sh).
extern const char pinyinInitialTable[20903];

// True for the code units 0x4E00 to 0x9FA5, the range the table covers.
bool isChineseChar(ushort codeUnit);
bool containsChinese(const QString &text);
// Every Chinese character replaced by its pinyin initial; the rest kept.
QString pinyinInitials(const QString &text);

// Case-insensitive; Chinese characters compare by their initials (characters
// sharing an initial count as equal), everything else by code unit, and a
// text that runs out first comes first.
bool pinyinLessThan(const QString &a, const QString &b);
