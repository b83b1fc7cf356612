/*
 * Builds the about box's controls the first time BaseDialog shows it: the logo, a plain-text line
 * with the title and the client version, an empty label, and the current account's server address
 * as a link that the desktop opens. The Cancel button only rejects the dialog.
 */
#include "view/about-dialog.h"

#include "api/api-client.h"
#include "mgr/configmsg.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/ctextbutton.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

namespace {

// The y positions below are measured from the dialog's top, so this is subtracted to place them in
// the central widget under a 36-pixel title bar.
const int titleBar = 36;

QLabel *centredLabel(QWidget *parent, const QString &name, const QRect &geometry)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget *parent) : BaseDialog(parent, true)
{
    resize(468, 319);
    setTitle(tr("About"));
}

bool AboutDialog::initUi()
{
    auto *button = new C_TextButton(centralWidget());
    button->setObjectName(QStringLiteral("okButton"));
    button->setText(tr("Cancel"));
    button->setType(5);
    connect(button, &C_TextButton::clicked, this, &AboutDialog::on_mOkBtn_clicked);

    auto *logo = new QLabel(centralWidget());
    logo->setScaledContents(true);
    logo->setPixmap(QPixmap(QStringLiteral(":/oem_icon/logoicon.png")));
    logo->setGeometry(193, 63 - titleBar, 64, 64);

    QLabel *version = centredLabel(centralWidget(), QStringLiteral("versionLabel"), QRect(0, 137 - titleBar, 450, 20));
    // Plain text, so nothing in the title or the version is read as markup.
    version->setTextFormat(Qt::PlainText);
    version->setText(appTitle() + QLatin1Char(' ') + apiClientVersion);
    centredLabel(centralWidget(), QStringLiteral("blankLabel"), QRect(0, 177 - titleBar, 450, 20));

    // The address is the user's: escaped, so that only the link is markup.
    const QString url = configMsg::instance()->currentAccount().url.toString().toHtmlEscaped();
    QLabel *link = centredLabel(centralWidget(), QStringLiteral("linkLabel"), QRect(0, 203 - titleBar, 450, 20));
    link->setTextFormat(Qt::RichText);
    // The escaped address fills both the href and the shown text.
    link->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(url));
    connect(link, &QLabel::linkActivated, this, [](const QString &target) {
        QDesktopServices::openUrl(QUrl(target));
    });

    button->setGeometry(185, 247 - titleBar, 80, 24);
    return true;
}

void AboutDialog::on_mOkBtn_clicked()
{
    // Rejecting makes exec return 0.
    reject();
}
