#include "api-handlers.h"

#include "certs-mgr.h"
#include "file/folder-mgr.h"
#include "file/path-guard.h"
#include "mgr/configmsg.h"
#include "mgr/vekconfig.h"
#include "terminal-notice.h"
#include "view/loginpage.h"
#include "view/msg-box.h"
#include "view/set-repo-password-dialog.h"
#include "view/versiondialog.h"

#include <QCoreApplication>
#include <QSet>

namespace {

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
    return onApiSslErrors(errorsText, peerCertificate, reply);
}

bool isCurrentAccountToken(const QString &token)
{
    return !token.isEmpty() && token == configMsg::instance()->currentAccount().token;
}

int onApiRepoPasswordTimeOut(QString repoId)
{
    // A reply that names no library leaves nothing to give a password for.
    if (!PathGuard::isRepoId(repoId))
        return -1;
    // The library the server names, under its name where the library list has
    // it: the folder manager may not know it (its tree cleared by an account
    // change, or a library missing from its list).
    ServerRepo repo = FolderMgr::instance()->repoById(repoId);
    if (repo.id != repoId) {
        repo = ServerRepo();
        repo.id = repoId;
        repo.name = repoId;
    }
    // Said once per library: each listing of it would ask again.
    static QSet<QString> toldWithoutDisplay;
    if (runsWithoutDisplay()) {
        if (!toldWithoutDisplay.contains(repoId)) {
            toldWithoutDisplay.insert(repoId);
            tellOnTerminal(QCoreApplication::translate(
                               "APPProgram", "The library %1 needs its password, which cannot be given without a display.")
                               .arg(repo.name));
        }
        return -1;
    }
    // The dialog gives the password to the server itself and ends accepted
    // only when the server took it.
    SetRepoPasswordDialog dialog(repo);
    return dialog.exec() == 1 ? 0 : -1;
}

void onApiVerifyInvalid()
{
    static MsgBox *const box =
        warningBox(QCoreApplication::translate(
            "APPProgram", "Server validation failed. Check that the local system time is consistent with the server!"));
    if (box->isShowing())
        return;
    box->setShowing(true);
    box->exec();
    box->setShowing(false);
}

void onApiTokenInvalid()
{
    static MsgBox *const box = [] {
        MsgBox *made = warningBox(QCoreApplication::translate("APPProgram", "Login info invalid, please login in!"));
        made->setStayOnTop();
        return made;
    }();
    if (box->isShowing())
        return;
    box->setShowing(true);
    configMsg::instance()->logoutCurrentAccount();
    if (box->exec() == 1) {
        // Only the controller's own login opens the drive afterwards; a page
        // open already (the login this reply answered, or the tray's) stays
        // the only one.
        LoginPage::runSingle();
    }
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
    static MsgBox *const box =
        warningBox(QCoreApplication::translate("APPProgram", "The current IP or time period is limited")
                   + QLatin1Char(',') + QCoreApplication::translate("APPProgram", "please contact admin"));
    if (box->isShowing())
        return;
    box->setShowing(true);
    if (box->exec() == 1)
        configMsg::instance()->resetCurrentAccount();
    box->setShowing(false);
}
