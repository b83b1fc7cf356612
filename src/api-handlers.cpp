#include "api-handlers.h"

#include "certs-mgr.h"
#include "mgr/configmsg.h"
#include "mgr/vekconfig.h"
#include "view/msg-box.h"
#include "view/versiondialog.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("APPProgram", text);
}

// Each box is made on first use and kept; its showing flag keeps a nested
// call (the box runs its own event loop) from opening it twice.
MsgBox *warningBox(const QString &text)
{
    return new MsgBox(appTitle(), QMessageBox::Warning, text, QMessageBox::Ok);
}

} // namespace

int onApiSslErrors(QString errorsText, QSslCertificate peerCertificate, QNetworkReply *reply)
{
    return handleSslErrors(errorsText, peerCertificate, reply);
}

int onApiSslErrorsHook(const QString &errorsText, const QSslCertificate &peerCertificate, QNetworkReply *reply)
{
    // The handler works on copies: the trust decision may run a dialog's loop.
    return onApiSslErrors(errorsText, peerCertificate, reply);
}

int onApiRepoPasswordTimeOut(QString repoId)
{
    // The library password dialog is not built yet, so the request fails.
    qDebug("%s(%d): library password dialog not available for %s", __FILE_NAME__, __LINE__,
           repoId.toUtf8().constData());
    return -1;
}

void onApiVerifyInvalid()
{
    static MsgBox *const box =
        warningBox(tr("Server validation failed. Check that the local system time is consistent with the server!"));
    if (box->isShowing())
        return;
    box->setShowing(true);
    box->exec();
    box->setShowing(false);
}

void onApiTokenInvalid()
{
    static MsgBox *const box = [] {
        MsgBox *made = warningBox(tr("Login info invalid, please login in!"));
        made->setStayOnTop();
        return made;
    }();
    if (box->isShowing())
        return;
    box->setShowing(true);
    configMsg::instance()->logoutCurrentAccount();
    // The login page is not built yet; OK would open it here.
    if (box->exec() == 1)
        qDebug("%s(%d): login page not available", __FILE_NAME__, __LINE__);
    box->setShowing(false);
}

void onApiVersionCheck()
{
    configMsg::instance()->logoutCurrentAccount();
    // The logout keeps the account's server address, which the check asks.
    VersionDialog::instance()->setAutoCheck();
    VersionDialog::instance()->requestVersionCheck();
}

void onApiAccessControlInvalid()
{
    // The login page reports the refusal of a login under way itself.
    if (configMsg::instance()->pendingAccount().hasServerUrl())
        return;
    static MsgBox *const box = warningBox(tr("The current IP or time period is limited") + QLatin1Char(',')
                                          + tr("please contact admin"));
    if (box->isShowing())
        return;
    box->setShowing(true);
    if (box->exec() == 1)
        configMsg::instance()->resetCurrentAccount();
    box->setShowing(false);
}
