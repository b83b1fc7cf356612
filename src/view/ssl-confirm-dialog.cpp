/*
 * Builds the certificate warning. The constructor fills in the question with the host and the
 * fingerprint text. initUi, run later through BaseDialog, lays out an icon, the two plain-text
 * labels and OK/Cancel, which accept or reject the dialog. The window grows downward when the
 * fingerprint text needs more room than its starting size gives.
 */
#include "view/ssl-confirm-dialog.h"

#include "view/baseuiwidget/ctextbutton.h"

#include <QIcon>
#include <QLabel>
#include <QMessageBox>

namespace {
// Title bar, separator and the margins around the content area.
const int dialogChrome = 36 + 18;
const int fingerprintsTop = 84;
const int fingerprintsWidth = 360;
}

SslConfirmDialog::SslConfirmDialog(const QUrl &url, const QString &currentFingerprint,
                                   const QString &previousFingerprint, QWidget *parent)
    : BaseDialog(parent, true),
      m_message(tr("%1 uses an invalid security certificate. The connection may be insecure. "
                   "Do you want to continue?")
                    .arg(url.host(QUrl::FullyDecoded))),
      m_fingerprints(tr("Current RSA key fingerprint is %1").arg(currentFingerprint))
{
    // The second fingerprint line appears only when a previous fingerprint was given, so the label
    // holds one or two lines before any wrapping.
    if (!previousFingerprint.isEmpty())
        m_fingerprints += QLatin1Char('\n') + tr("Previous RSA key fingerprint is %1").arg(previousFingerprint);
    setTitle(tr("Untrusted Connection"));
    resize(418, 186);
}

bool SslConfirmDialog::initUi()
{
    auto *ok = new C_TextButton(centralWidget());
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setText(tr("OK"));
    ok->setType(5);
    auto *cancel = new C_TextButton(centralWidget());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setText(tr("Cancel"));
    cancel->setType(6);

    auto *icon = new QLabel(centralWidget());
    icon->setGeometry(30, 30, 40, 40);
    const QPixmap warning = QIcon(QMessageBox::standardIcon(QMessageBox::Warning)).pixmap(32, 32);
    icon->setPixmap(warning);
    icon->setFixedSize(warning.size());

    // Both texts may carry what a server chose (host, certificate fields): never rich text.
    auto *message = new QLabel(centralWidget());
    message->setObjectName(QStringLiteral("messageLabel"));
    message->setTextFormat(Qt::PlainText);
    message->setText(m_message);
    message->setGeometry(75, 20, 314, 60);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto *fingerprints = new QLabel(centralWidget());
    fingerprints->setObjectName(QStringLiteral("fingerprintLabel"));
    fingerprints->setTextFormat(Qt::PlainText);
    fingerprints->setText(m_fingerprints);
    fingerprints->setWordWrap(true);
    fingerprints->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With word wrap on, heightForWidth gives the height the text needs at the fixed width of 360,
    // so a fingerprint that wraps makes the label taller instead of being cut off.
    const int fingerprintsHeight = fingerprints->heightForWidth(fingerprintsWidth);
    fingerprints->setGeometry(30, fingerprintsTop, fingerprintsWidth, fingerprintsHeight);

    // The buttons and the window make room for however many lines the fingerprints take.
    const int buttonTop = fingerprintsTop + fingerprintsHeight + 8;
    const int buttonWidth = int(80 * scale());
    const int buttonHeight = int(30 * scale());
    ok->setGeometry(248, buttonTop, buttonWidth, buttonHeight);
    cancel->setGeometry(324, buttonTop, buttonWidth, buttonHeight);
    // The height only grows and never drops below the 186 set in the constructor. With a 40-pixel
    // label and a scale of 1, buttonTop is 84 + 40 + 8 = 132, and 132 + 30 + 8 + 54 = 224, so the
    // window becomes 224 high.
    resize(width(), qMax(height(), buttonTop + buttonHeight + 8 + dialogChrome));

    connect(ok, &C_TextButton::clicked, this, &QDialog::accept);
    connect(cancel, &C_TextButton::clicked, this, &QDialog::reject);
    return true;
}
