#pragma once
// The modal page on which the user logs in to a server account: server,
// account, password and the computer's name, and, when the server asks for
// it, a fourth row for a phone verification code or an image captcha.

#include "mgr/account.h"
#include "view/basedialog.h"

#include <QBasicTimer>
#include <QList>
#include <QSslError>
#include <QString>
#include <QUrl>

class ApiError;
class C_Button;
class C_TextButton;
class CorvaneApiRequest;
class LoginRequest;
class QComboBox;
class QLabel;
class QLineEdit;
class QNetworkReply;
class vek_WebImage;

class LoginPage : public BaseDialog
{
    Q_OBJECT
public:
    enum CodeRowMode { NoCode = 0, CaptchaMode = 1, PhoneCodeMode = 2 };

    explicit LoginPage(QWidget *parent = nullptr);
    ~LoginPage() override;

    // Runs a new page modally and returns its result, unless a page runs
    // already, whoever opened it: that one comes to the front and the call
    // returns 0 at once. One login page at a time.
    static int runSingle();

    // Puts the code row into one of its states and lays out the lower part.
    void showCodeRow(bool show, const QString &imageUrlOrPhone, const QString &captchaKey, int mode);
    void loadServerList();
    // The device name sent with the login.
    static QString computerName();
    void setInputsEnabled(bool on);
    void setMessage(const QString &text);
    // The Send button's 60-second countdown after a code was sent.
    void startCodeCountdown();
    // One second of that countdown; the page's timer calls it once a second.
    void codeCountdownTick();
    bool isCodeCountdownRunning() const { return m_countdown.isActive(); }

    int codeRowMode() const { return m_codeRowMode; }
    bool isCodeRowShown() const { return m_codeRowShown; }
    QString captchaKey() const { return m_captchaKey; }

public slots:
    void on_mLoginCancelBtn_clicked();
    void loginSuccess(Account &account);
    void loginFailed(const ApiError &error);
    void slot_send_code();
    void codeSuccess();
    void codeFailed(const ApiError &error);
    void on_mOkBtn_clicked();
    void slot_manage_addrs();
    void slot_change_image();

protected:
    bool initUi() override;
    void timerEvent(QTimerEvent *event) override;
    void done(int result) override;

private:
    bool validateInput(bool sendingCode);
    void showNetworkError(int networkError, const QString &errorText);
    void showLoginError(int status, const QString &body);
    void requestCaptcha();
    void onSslFailure(QNetworkReply *reply, const QList<QSslError> &errors);
    void showAccountAtOpening();
    int rowY(int row) const;
    void placeBottomRow(int messageY);
    QString sendToText(const QString &phone) const;
    // Drops every request still under way, so that no late reply reaches the page.
    void dropRequests();

    QUrl m_serverUrl;
    QString m_verificationCode;
    QString m_captchaKey;
    QString m_captchaText;
    QString m_userName;
    QString m_password;
    QString m_computerName;
    LoginRequest *m_loginRequest = nullptr;
    bool m_codeRowShown = false;
    int m_codeRowMode = NoCode;
    QBasicTimer m_countdown;
    int m_countdownSeconds = 60;

    QLabel *m_codeCaption = nullptr;
    QLabel *m_sendToLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QComboBox *m_serverBox = nullptr;
    QLineEdit *m_accountEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QLineEdit *m_computerEdit = nullptr;
    QLineEdit *m_phoneCodeEdit = nullptr;
    QLineEdit *m_captchaEdit = nullptr;
    vek_WebImage *m_captchaImage = nullptr;
    C_Button *m_refreshButton = nullptr;
    C_TextButton *m_sendButton = nullptr;
    C_TextButton *m_loginButton = nullptr;
    C_TextButton *m_cancelButton = nullptr;
    C_TextButton *m_serverListButton = nullptr;
};
