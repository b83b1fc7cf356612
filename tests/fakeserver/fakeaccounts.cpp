/*
 * Keeps three sets of strings behind one mutex, so each call is atomic on its own but no sequence
 * of calls is. Tokens and captcha keys are stored as given, while an unlocked library is stored as
 * its token and library id joined by a newline.
 */
#include "fakeaccounts.h"

#include <QUuid>

namespace {

QString unlockKey(const QString &token, const QString &libraryId)
{
    // The newline separator lets lockLibrary find every token's entry for a library by suffix.
    return token + '\n' + libraryId;
}

} // namespace

void FakeAccounts::addToken(const QString &token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tokens.insert(token);
}

void FakeAccounts::revokeToken(const QString &token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tokens.remove(token);
}

bool FakeAccounts::isValidToken(const QString &token) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty token is never valid, even if one was added.
    return !token.isEmpty() && m_tokens.contains(token);
}

QString FakeAccounts::newCaptchaKey()
{
    const QString key = QUuid::createUuid().toString(QUuid::Id128);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_captchaKeys.insert(key);
    return key;
}

bool FakeAccounts::isCaptchaKey(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_captchaKeys.contains(key);
}

void FakeAccounts::dropCaptchaKey(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_captchaKeys.remove(key);
}

void FakeAccounts::unlock(const QString &token, const QString &libraryId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unlocked.insert(unlockKey(token, libraryId));
}

bool FakeAccounts::isUnlocked(const QString &token, const QString &libraryId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unlocked.contains(unlockKey(token, libraryId));
}

void FakeAccounts::lockLibrary(const QString &libraryId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_unlocked.begin(); it != m_unlocked.end();)
        it = it->endsWith('\n' + libraryId) ? m_unlocked.erase(it) : std::next(it);
}
