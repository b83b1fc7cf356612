#pragma once
// Who may talk to the fake server: the account tokens it accepts, the captcha keys
// it handed out and the encrypted libraries each token has unlocked.

#include <mutex>
#include <QSet>
#include <QString>

class FakeAccounts
{
public:
    void addToken(const QString &token);
    void revokeToken(const QString &token);
    bool isValidToken(const QString &token) const;

    QString newCaptchaKey();
    bool isCaptchaKey(const QString &key) const;
    void dropCaptchaKey(const QString &key);

    void unlock(const QString &token, const QString &libraryId);
    bool isUnlocked(const QString &token, const QString &libraryId) const;
    void lockLibrary(const QString &libraryId); // as when the server forgets the password

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_tokens;
    QSet<QString> m_captchaKeys;
    QSet<QString> m_unlocked; // token + "\n" + library id
};
