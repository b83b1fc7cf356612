/*
 * Runs the dialog that logs an account in to a drive server. It checks the server address, account
 * and password, sends a LoginRequest and, on success, saves the returned account and accepts.
 * Failures are turned into a message by kind and HTTP status. Some statuses switch the code row to
 * a phone code, which has a 60-second resend countdown, or to a captcha fetched with
 * ImageCodeRequest. Every request is made a child of the page, so dropRequests can disconnect and
 * delete whatever is still running; runSingle keeps at most one page open.
 */
#include "view/loginpage.h"

#include "api/api-error.h"
#include "api/requests/image-code-request.h"
#include "api/requests/login-request.h"
#include "api/requests/phone-code-request.h"
#include "mgr/configmsg.h"
#include "mgr/defaults.h"
#include "mgr/settingmg.h"
#include "utils/cert-utils.h"
#include "utils/utils.h"
#include "view/baseuiwidget/cbutton.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/baseuiwidget/vekwebimage.h"
#include "view/settingdialog.h"
#include "view/versiondialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QShortcut>
#include <QSslConfiguration>
#include <QTimerEvent>

#include <jansson.h>
#include <memory>

namespace {

// The page that runSingle runs; null while none does.
QPointer<LoginPage> runningPage;

const int titleBar = 36;
// Seconds the Send button shows a countdown after a phone code was sent, before it can be used
// again.
const int countdownSeconds = 60;
const QString redText = QStringLiteral("QLabel{color:red;}");
const QString blackText = QStringLiteral("QLabel{color:black;}");
// The masked number the "Send to" label holds until the server sends the real one.
const QString samplePhone = QStringLiteral("138****0000");

using JsonPtr = std::unique_ptr<json_t, decltype(&json_decref)>;

// The reply body as a JSON object, or null; logFailure logs why it is none.
JsonPtr parseObject(const QString &body, bool logFailure)
{
    json_error_t error;
    const QByteArray utf8 = body.toUtf8();
    // Answers to a login may carry its token or captcha key.
    JsonPtr root(jsonLoadSecret(utf8, &error), json_decref);
    if (!root && logFailure)
        qDebug("%s(%d): failed to parse json:%s\n", __FILE_NAME__, __LINE__, error.text);
    // JSON that parses but is not an object, such as an array or a bare string, is dropped, so
    // callers get an object or null.
    if (root && !json_is_object(root.get()))
        root.reset();
    return root;
}

QString stringValue(const JsonPtr &root, const char *key, const QString &fallback = QString())
{
    // A null root, a missing key or a non-string value all give the fallback; for example, a
    // numeric telephone value yields the fallback.
    const json_t *value = root ? json_object_get(root.get(), key) : nullptr;
    return json_is_string(value) ? QString::fromUtf8(json_string_value(value)) : fallback;
}

// Scheme and host of a server address, "https://host:port" from "https://host:port/path".
QString baseAddress(const QString &address)
{
    const QStringList parts = address.split(QStringLiteral("//"));
    QString scheme;
    QString host;
    if (parts.size() >= 2) {
        scheme = parts.at(0);
        host = parts.at(1).section(QLatin1Char('/'), 0, 0);
    }
    return QStringLiteral("%1//%2").arg(scheme, host);
}

QLabel *caption(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLineEdit *lineEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

C_TextButton *textButton(QWidget *parent, const QString &name, const QString &text, int type)
{
    auto *button = new C_TextButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setType(type);
    return button;
}

} // namespace

LoginPage::LoginPage(QWidget *parent) : BaseDialog(parent, true)
{
    resize(418, 308);
    setTitle(tr("Add"));
}

LoginPage::~LoginPage()
{
    dropRequests();
}

// A second call while a page is running only brings that page forward and returns 0 at once.
// Otherwise the page lives in this stack frame for the modal exec, and the QPointer goes back to
// null when the page is destroyed, so a later call can open a new page.
int LoginPage::runSingle()
{
    if (runningPage) {
        runningPage->raise();
        runningPage->activateWindow();
        return 0;
    }
    LoginPage page;
    runningPage = &page;
    page.activateWindow();
    return page.exec();
}

int LoginPage::rowY(int row) const
{
    // With scale 1, row 0 is at 68 − 36 = 32 and row 4 is at 68 + 208 − 36 = 240.
    return 68 + row * int(52 * scale()) - titleBar;
}

bool LoginPage::initUi()
{
    QWidget *area = centralWidget();
    const int h = int(30 * scale());
    const QString captionNames[] = {"serverCaption", "accountCaption", "passwordCaption", "computerCaption",
                                    "codeCaption"};
    QLabel *captions[5];
    for (int row = 0; row < 5; ++row) {
        captions[row] = caption(area, captionNames[row]);
        captions[row]->setGeometry(14, rowY(row), 88, h);
    }
    m_codeCaption = captions[4];
    m_sendToLabel = caption(area, QStringLiteral("sendToLabel"));
    m_messageLabel = new QLabel(area);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    // Texts from the server and the user are shown as they are, never as markup.
    m_sendToLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setTextFormat(Qt::PlainText);

    m_serverBox = new QComboBox(area);
    m_serverBox->setObjectName(QStringLiteral("serverBox"));
    m_accountEdit = lineEdit(area, QStringLiteral("accountEdit"));
    m_passwordEdit = lineEdit(area, QStringLiteral("passwordEdit"));
    m_computerEdit = lineEdit(area, QStringLiteral("computerEdit"));
    m_phoneCodeEdit = lineEdit(area, QStringLiteral("phoneCodeEdit"));
    m_captchaEdit = lineEdit(area, QStringLiteral("captchaEdit"));
    m_captchaImage = new vek_WebImage(QStringLiteral(":/image/error_code.png"), area);
    m_captchaImage->setObjectName(QStringLiteral("captchaImage"));
    m_refreshButton = new C_Button(area);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));

    // Row 4 is shared on purpose: the phone code widgets and the captcha widgets overlap, and
    // showCodeRow shows only one set at a time.
    m_serverBox->setGeometry(80, rowY(0), 280, h);
    m_accountEdit->setGeometry(80, rowY(1), 280, h);
    m_passwordEdit->setGeometry(80, rowY(2), 280, h);
    m_computerEdit->setGeometry(80, rowY(3), 280, h);
    m_sendToLabel->setGeometry(80, rowY(4), 140, h);
    m_phoneCodeEdit->setGeometry(210, rowY(4), 76, h);
    m_captchaEdit->setGeometry(80, rowY(4), 140, h);
    m_captchaImage->setGeometry(276, rowY(4), int(70 * scale()), h);
    m_refreshButton->setGeometry(336, rowY(4), 24, 24);

    m_passwordEdit->setEchoMode(QLineEdit::Password);
    // The computer name is only displayed; it comes from the settings or from the host name, never
    // from typing.
    m_computerEdit->setText(computerName());
    m_computerEdit->setReadOnly(true);
    m_sendToLabel->setText(sendToText(samplePhone));
    m_captchaImage->setCursor(Qt::PointingHandCursor);
    const QString refresh = QStringLiteral(":/button/refresh_bt_code.png");
    m_refreshButton->setImages({refresh, refresh, refresh});

    m_sendButton = textButton(area, QStringLiteral("sendButton"), tr("Send"), 5);
    m_sendButton->setGeometry(300, rowY(4), int(70 * scale()), h);
    m_loginButton = textButton(area, QStringLiteral("loginButton"), tr("Login"), 5);
    m_cancelButton = textButton(area, QStringLiteral("cancelButton"), tr("Cancel"), 6);
    m_serverListButton = textButton(area, QStringLiteral("serverListButton"), tr("Server List"), 5);

    // The code row starts hidden, with the message and buttons in their short, 308-pixel layout.
    showCodeRow(false, QString(), QString(), NoCode);

    captions[0]->setText(tr("Server") + QLatin1Char(':'));
    captions[1]->setText(tr("Account") + QLatin1Char(':'));
    captions[2]->setText(tr("Passwd") + QLatin1Char(':'));
    captions[3]->setText(tr("Computer") + QLatin1Char(':'));
    captions[4]->setText(tr("Code") + QLatin1Char(':'));
    m_messageLabel->clear();
    m_serverBox->setFocus();

    m_serverBox->setView(new QListView(m_serverBox));
    loadServerList();
    m_serverBox->setInsertPolicy(QComboBox::InsertAtBottom);
    m_serverBox->setEditable(true);
    // With no completer, a typed address is not completed from the saved servers.
    m_serverBox->setCompleter(nullptr);

    auto *returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // Return starts a login just as the Login button does.
    connect(returnKey, &QShortcut::activated, this, &LoginPage::on_mOkBtn_clicked);

    connect(m_loginButton, &C_TextButton::clicked, this, &LoginPage::on_mOkBtn_clicked);
    connect(m_cancelButton, &C_TextButton::clicked, this, &LoginPage::on_mLoginCancelBtn_clicked);
    connect(m_sendButton, &C_TextButton::clicked, this, &LoginPage::slot_send_code);
    connect(m_serverListButton, &C_TextButton::clicked, this, &LoginPage::slot_manage_addrs);
    connect(m_captchaImage, &vek_WebImage::signal_clicked, this, &LoginPage::slot_change_image);
    connect(m_refreshButton, &C_Button::clicked, this, &LoginPage::slot_change_image);

    // This runs last because it fills widgets made above.
    showAccountAtOpening();
    return true;
}

void LoginPage::showAccountAtOpening()
{
    const Account current = configMsg::instance()->currentAccount();
    const QList<Account> saved = configMsg::instance()->accounts();
    Account shown;
    // A current account with a server but no token was logged out by the server.
    if (current.hasServerUrl() && !current.isValid())
        shown = current;
    else if (!saved.isEmpty())
        shown = saved.first();
    else
        return;
    m_serverBox->setEditText(shown.url.toString());
    m_accountEdit->setText(shown.login_name);
    m_passwordEdit->setFocus();
}

void LoginPage::showCodeRow(bool show, const QString &imageUrlOrPhone, const QString &captchaKey, int mode)
{
    // The key and mode are stored even when the row is hidden. Since a login sends m_captchaKey,
    // hiding with an empty key also drops the key of an earlier captcha.
    m_codeRowShown = show;
    m_captchaKey = captchaKey;
    m_codeRowMode = mode;

    const QList<QWidget *> rowWidgets = {m_codeCaption, m_sendToLabel, m_phoneCodeEdit, m_sendButton,
                                         m_captchaEdit, m_captchaImage, m_refreshButton};
    if (!show) {
        // Hidden, the dialog is 308 pixels tall and the message row sits at row 4's position.
        resize(418, 308);
        placeBottomRow(rowY(4));
        m_phoneCodeEdit->clear();
        for (QWidget *widget : rowWidgets)
            widget->hide();
        return;
    }
    // Shown, the dialog grows by 25 pixels to 333, and the message row moves 25 pixels below row 4
    // to make room.
    resize(418, 333);
    placeBottomRow(rowY(4) + 25);
    if (mode == CaptchaMode) {
        m_codeCaption->show();
        m_sendToLabel->hide();
        m_phoneCodeEdit->hide();
        m_sendButton->hide();
        m_captchaEdit->show();
        m_captchaEdit->clear();
        m_captchaEdit->setFocus();
        m_captchaImage->show();
        // In captcha mode the text is an image URL; a failed fetch shows the error_code fallback
        // image.
        m_captchaImage->load(imageUrlOrPhone);
        m_refreshButton->show();
    } else if (mode == PhoneCodeMode) {
        m_sendToLabel->setText(sendToText(imageUrlOrPhone));
        m_codeCaption->show();
        m_sendToLabel->show();
        m_phoneCodeEdit->show();
        m_phoneCodeEdit->setFocus();
        m_sendButton->show();
        m_captchaEdit->hide();
        m_captchaImage->hide();
        m_refreshButton->hide();
    }
}

QString LoginPage::sendToText(const QString &phone) const
{
    // A blank keeps the number apart from the words in every language.
    return tr("Send to") + QLatin1Char(' ') + phone;
}

void LoginPage::placeBottomRow(int messageY)
{
    // The buttons sit 25 pixels below the message: with scale 1 and the row hidden, messageY 240
    // puts them at 265.
    const int buttonsY = messageY + 25;
    m_messageLabel->setGeometry(22, messageY, 380, int(33 * scale()));
    m_serverListButton->setGeometry(22, buttonsY, 112, 24);
    m_serverListButton->fitWidthToText();
    m_loginButton->setGeometry(180, buttonsY, 72, 24);
    m_cancelButton->setGeometry(288, buttonsY, 72, 24);
}

void LoginPage::loadServerList()
{
    m_serverBox->clear();
    QString defServer;
    loginServerChoices = configMsg::instance()->readServerList(defServer);
    // The bare scheme entries follow the saved servers as starting points for typing a new
    // address. The default server is selected only when it is in the list; otherwise the box stays
    // on the first entry.
    loginServerChoices << QStringLiteral("https://") << QStringLiteral("http://");
    m_serverBox->addItems(loginServerChoices);
    if (!defServer.isEmpty()) {
        const int index = loginServerChoices.indexOf(defServer);
        if (index >= 0)
            m_serverBox->setCurrentIndex(index);
    }
}

QString LoginPage::computerName()
{
    const QSettings settings;
    // A name saved under Settings/computerName takes precedence over the host name.
    return settings.value(QStringLiteral("Settings/computerName"), QHostInfo::localHostName()).toString();
}

void LoginPage::setInputsEnabled(bool on)
{
    // Cancel and the code row are left enabled while a login is under way.
    m_serverBox->setEnabled(on);
    m_accountEdit->setEnabled(on);
    m_passwordEdit->setEnabled(on);
    m_loginButton->setEnabled(on);
}

void LoginPage::setMessage(const QString &text)
{
    m_messageLabel->setText(text);
}

void LoginPage::startCodeCountdown()
{
    m_phoneCodeEdit->setFocus();
    // A second success during a running countdown only moves the focus; the 60 seconds do not
    // start again.
    if (m_countdown.isActive())
        return;
    m_countdown.start(1000, Qt::CoarseTimer, this);
    m_countdownSeconds = countdownSeconds;
    m_sendButton->setText(QString::number(m_countdownSeconds) + QLatin1Char('s'));
}

void LoginPage::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_countdown.timerId())
        codeCountdownTick();
    else
        BaseDialog::timerEvent(event);
}

void LoginPage::codeCountdownTick()
{
    --m_countdownSeconds;
    if (m_countdownSeconds > 0) {
        // Starting from 60, the first tick shows "59s". The sixtieth tick, about a minute after
        // the send, reaches 0 and falls through to stop the timer.
        m_sendButton->setText(QString::number(m_countdownSeconds) + QLatin1Char('s'));
        return;
    }
    m_countdown.stop();
    m_sendButton->setText(tr("Send"));
    // This re-enables the button that slot_send_code disabled.
    m_sendButton->setEnabled(true);
}

void LoginPage::on_mLoginCancelBtn_clicked()
{
    reject();
}

void LoginPage::done(int result)
{
    // Nothing typed as a secret outlives the page, and no late reply reaches it.
    m_password.clear();
    m_verificationCode.clear();
    m_captchaText.clear();
    if (m_passwordEdit)
        m_passwordEdit->clear();
    if (m_phoneCodeEdit)
        m_phoneCodeEdit->clear();
    dropRequests();
    BaseDialog::done(result);
}

void LoginPage::dropRequests()
{
    // Only direct children are taken, which covers every request the page parents to itself.
    const QList<CorvaneApiRequest *> requests =
        findChildren<CorvaneApiRequest *>(QString(), Qt::FindDirectChildrenOnly);
    for (CorvaneApiRequest *request : requests) {
        request->disconnect(this);
        // Each request is disconnected before its deferred deletion, so nothing it emits meanwhile
        // reaches the page. It is also unparented, so the page's own destruction does not delete
        // it while the deleteLater is pending.
        request->setParent(nullptr);
        request->deleteLater();
    }
    // The login request was one of the children dropped above, so the pointer is cleared with
    // them.
    m_loginRequest = nullptr;
}

bool LoginPage::validateInput(bool sendingCode)
{
    // The message is set to red up front, so every early return below shows its error in red; the
    // caller switches to black when the checks pass.
    m_messageLabel->setStyleSheet(redText);
    m_verificationCode.clear();
    m_captchaText.clear();
    // The code row decides which code goes with the request. A typed phone code goes only with a
    // login, not when the code itself is being requested, while captcha text goes with both.
    if (m_codeRowShown) {
        if (m_codeRowMode == PhoneCodeMode && !sendingCode)
            m_verificationCode = m_phoneCodeEdit->text();
        else if (m_codeRowMode == CaptchaMode)
            m_captchaText = m_captchaEdit->text();
    }

    const QString server = m_serverBox->currentText();
    if (server.isEmpty()) {
        setMessage(tr("Server URL is required"));
        return false;
    }
    if (!server.startsWith(QLatin1String("http://")) && !server.startsWith(QLatin1String("https://"))) {
        setMessage(QStringLiteral("%1[%2]").arg(tr("Invalid server URL"), tr("Start with http:// or https://")));
        return false;
    }
    const QUrl url(server, QUrl::StrictMode);
    if (!url.isValid()) {
        setMessage(tr("Invalid server URL"));
        return false;
    }
    const QString userName = m_accountEdit->text().trimmed();
    // The trimmed name is written back, so the field shows exactly what is sent.
    m_accountEdit->setText(userName);
    if (userName.isEmpty()) {
        setMessage(tr("Account is required"));
        return false;
    }
    if (m_passwordEdit->text().isEmpty()) {
        setMessage(tr("Password is required"));
        return false;
    }
    // The fields are stored only after every check has passed; a failed check leaves the previous
    // server, name and password in place.
    m_serverUrl = url;
    m_userName = userName;
    m_password = m_passwordEdit->text();
    m_computerName = m_computerEdit->text();
    return true;
}

void LoginPage::on_mOkBtn_clicked()
{
    m_loginButton->setFocus();
    if (!validateInput(false))
        return;
    m_messageLabel->setStyleSheet(blackText);
    setMessage(tr("Logging..."));
    setInputsEnabled(false);
    // The server is recorded as pending before the request goes out; loginSuccess resets it to an
    // empty account.
    configMsg::instance()->setPendingAccount(Account(m_serverUrl, QString(), 0, {}, {}, {}, 0));

    // The login under way is replaced: its reply must not reach the page.
    if (m_loginRequest) {
        m_loginRequest->disconnect(this);
        m_loginRequest->setParent(nullptr);
        m_loginRequest->deleteLater();
    }
    m_loginRequest = new LoginRequest(m_serverUrl, m_userName, m_password, m_computerName,
                                      SettingMg::instance()->driveId(), m_verificationCode, m_captchaKey,
                                      m_captchaText);
    // Parenting the request to the page is what lets dropRequests find it.
    m_loginRequest->setParent(this);
    connect(m_loginRequest, &LoginRequest::success, this, &LoginPage::loginSuccess);
    connect(m_loginRequest, &CorvaneApiRequest::failed, this, &LoginPage::loginFailed);
    m_loginRequest->send();
}

void LoginPage::loginSuccess(Account &account)
{
    // The saved account gets the URL exactly as validated. The server joins the saved list only
    // after a successful login.
    account.url = m_serverUrl;
    configMsg::instance()->addServer(m_serverUrl.toString());
    configMsg::instance()->setPendingAccount(Account());
    m_password.clear();
    if (configMsg::instance()->saveAccount(account)) {
        accept();
        return;
    }
    // Without a saved account nothing could use the login: the page stays open.
    m_messageLabel->setStyleSheet(redText);
    setMessage(tr("Failed to save current account"));
    setInputsEnabled(true);
}

void LoginPage::loginFailed(const ApiError &error)
{
    auto *request = qobject_cast<CorvaneApiRequest *>(sender());
    // sender() is the failing request; without one the body is empty, and the status handling
    // falls back to its generic messages.
    const QString body = request ? QString::fromUtf8(request->readBody()) : QString();
    m_messageLabel->setStyleSheet(redText);
    switch (error.kind) {
    case ApiError::Network:
        showNetworkError(error.networkError, error.errorText);
        break;
    case ApiError::Http:
        showLoginError(error.httpCode, body);
        break;
    case ApiError::Ssl:
        // An SSL failure carries the reply and its errors, not an HTTP status.
        onSslFailure(error.sslReply, error.sslErrors);
        break;
    default:
        // Nothing more specific to say, but the page must not stay waiting.
        showLoginError(0, QString());
        break;
    }
}

// The network error code is not used; only its text is shown.
void LoginPage::showNetworkError(int, const QString &errorText)
{
    setMessage(QStringLiteral("%1:%2").arg(tr("Network failure"), errorText));
    setInputsEnabled(true);
}

void LoginPage::onSslFailure(QNetworkReply *reply, const QList<QSslError> &errors)
{
    qDebug("%s(%d): SslErrors = %s", __FILE_NAME__, __LINE__, qUtf8Printable(sslErrorsText(errors)));
    if (reply) {
        qDebug("%s(%d): Certificate = %s", __FILE_NAME__, __LINE__,
               qUtf8Printable(certificateDescription(reply->sslConfiguration().peerCertificate())));
    }
    // Certificates are trusted only through the certificate store's decision:
    // this failure ends the login like any other.
    showLoginError(0, QString());
}

void LoginPage::showLoginError(int status, const QString &body)
{
    // Appended with a comma and no space to messages that point to the administrator.
    const QString admin = QLatin1Char(',') + tr("please contact admin.");
    // The mode is saved first because statuses 490, 494 and 497 change it below.
    const int modeBefore = m_codeRowMode;
    QString message;
    bool clearMessage = false;

    // Status 0, from failures that are not HTTP, falls to default and ends as "Failed to login.".
    switch (status) {
    case 400:
    case 404:
        message = tr("Incorrect email or password.");
        break;
    case 403:
        // The known 403 texts are checked in order and the first match wins. A JSON object with no
        // string "message" leaves the message empty, which becomes "Failed to login." below.
        if (body.contains(QLatin1String("system access be denied."))) {
            message = tr("The current IP or time period is limited") + admin;
        } else if (body.contains(QLatin1String("Request interval is at least 60 seconds."))) {
            message = tr("Too frequent request, please wait for 60 seconds");
        } else if (body.contains(QLatin1String("The current system has opened two-factor login"))) {
            message = tr("Phone number is NOT configured") + admin;
        } else if (const JsonPtr root = parseObject(body, false)) {
            message = stringValue(root, "message");
        } else {
            message = tr("Account is locked") + admin;
        }
        break;
    case 429:
        message = tr("To many attempts, try later.");
        break;
    case 490:
        clearMessage = true;
        // The server asks for a phone code: no message is shown, and the row displays the number
        // from the body's "telephone".
        showCodeRow(true, stringValue(parseObject(body, true), "telephone"), QString(), PhoneCodeMode);
        break;
    case 491:
        message = tr("Invalid verification code.");
        break;
    case 492:
        message = tr("No phone number is associated to the account") + admin;
        break;
    case 493:
    case 496: {
        const QString userName = stringValue(parseObject(body, true), "username", m_userName);
        const QString path = status == 493 ? forcePasswordChangePath : loginRetryFailedPath;
        message = status == 493 ? tr("Please change your password.") : tr("Your account is locked") + admin;
        const QString link = baseAddress(m_serverUrl.toString()) + path
                             + QString::fromLatin1(percentEncode(userName));
        QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
        break;
    }
    case 494:
    case 497: {
        const JsonPtr root = parseObject(body, true);
        // 494 asks for a first captcha without a message, while 497 reports a wrong code. Both
        // show the new captcha whose image and key come in the body.
        if (status == 494)
            clearMessage = true;
        else
            message = tr("Invalid verification code.");
        showCodeRow(true, baseAddress(m_serverUrl.toString()) + stringValue(root, "image_url"),
                    stringValue(root, "key"), CaptchaMode);
        break;
    }
    case 495:
        // A login carries no account's token, so no handler shows this: the page does.
        message = QCoreApplication::translate(
            "APPProgram", "Server validation failed. Check that the local system time is consistent with the server!");
        break;
    case 498:
        message = tr("Your IP address or access time is restricted") + admin;
        break;
    case 499:
        // The server wants a newer client: the check asks the server of this login.
        VersionDialog::instance()->setAutoCheck();
        VersionDialog::instance()->requestVersionCheck();
        break;
    case 500:
        // A non-empty body is shown as it is; the label is plain text, so markup is not rendered.
        message = body.isEmpty() ? tr("Internal Server Error.") : body;
        break;
    default:
        break;
    }

    if (clearMessage)
        message.clear();
    else if (message.isEmpty())
        message = tr("Failed to login.");
    // A used captcha is spent; a reply that switched the row to the phone code
    // must not be switched back by a new captcha.
    if (modeBefore == CaptchaMode && m_codeRowMode == CaptchaMode && status != 494 && status != 497)
        requestCaptcha();
    // A 400 in captcha mode therefore fetches a fresh captcha, while a 490 that moved the row to
    // phone mode fetches none. The message is set and the inputs re-enabled in either case.
    setMessage(message);
    setInputsEnabled(true);
}

void LoginPage::slot_send_code()
{
    // Passing true keeps any phone code typed earlier out of the request for a new code.
    if (!validateInput(true))
        return;
    auto *request = new PhoneCodeRequest(m_serverUrl, m_userName, m_password);
    request->setParent(this);
    connect(request, &PhoneCodeRequest::success, this, &LoginPage::codeSuccess);
    connect(request, &CorvaneApiRequest::failed, this, &LoginPage::codeFailed);
    request->send();
    m_sendButton->setText(tr("Sending"));
    // The button stays disabled until the countdown ends or the request fails.
    m_sendButton->setEnabled(false);
}

void LoginPage::codeSuccess()
{
    // A code request is deleted once it answers, unlike the login request, which stays until it is
    // replaced or dropped.
    if (QObject *request = sender())
        request->deleteLater();
    startCodeCountdown();
    setMessage(QString());
}

void LoginPage::codeFailed(const ApiError &error)
{
    // A failure that is not HTTP becomes status 0, so it shows "Failed to login." and, in captcha
    // mode, also fetches a new captcha.
    const int status = error.kind == ApiError::Http ? error.httpCode : 0;
    auto *request = qobject_cast<CorvaneApiRequest *>(sender());
    const QString body = request ? QString::fromUtf8(request->readBody()) : QString();
    if (request)
        request->deleteLater();
    m_sendButton->setText(tr("Send"));
    m_sendButton->setEnabled(true);
    showLoginError(status, body);
}

void LoginPage::slot_change_image()
{
    setMessage(QString());
    requestCaptcha();
}

void LoginPage::requestCaptcha()
{
    // The address comes from the box text rather than m_serverUrl, so a captcha can be fetched
    // before any login has been validated.
    const QString address = normalizeServerAddress(m_serverBox->currentText());
    auto *request = new ImageCodeRequest(QUrl(address, QUrl::TolerantMode));
    request->setParent(this);
    connect(request, &ImageCodeRequest::success, this, [this, request, address](QString key, QString imageUrl) {
        // The returned imageUrl is joined to the scheme and host of the typed address to make the
        // URL the image label loads.
        showCodeRow(true, baseAddress(address) + imageUrl, key, CaptchaMode);
        request->deleteLater();
    });
    connect(request, &CorvaneApiRequest::failed, this, [this, request] {
        setMessage(tr("Network connection failure"));
        m_captchaImage->showFallback();
        request->deleteLater();
    });
    request->send();
}

void LoginPage::slot_manage_addrs()
{
    SettingDialog dialog;
    dialog.showTab(SettingDialog::ServerTab);
    dialog.exec();
    // The list is reloaded after the dialog closes, so servers added or removed there appear in
    // the box.
    loadServerList();
}
