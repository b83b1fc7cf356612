/*
 * Shows a remote image in a label at a fixed 56 × 24 size. load fetches the image through a
 * network manager made on first use, whose finished signal goes to slot_data. Only the reply held
 * in m_pending is ever shown, and a failed fetch shows the local fallback image instead. A
 * left-button press is reported through signal_clicked.
 */
#include "view/baseuiwidget/vekwebimage.h"

#include "api/api-client.h"
#include "api/network-managers.h"

#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

vek_WebImage::vek_WebImage(const QString &fallbackImagePath, QWidget *parent)
    : QLabel(parent), m_fallbackImagePath(fallbackImagePath)
{
}

vek_WebImage::~vek_WebImage()
{
    if (m_manager)
        m_manager->deleteLater();
}

void vek_WebImage::load(const QString &url)
{
    if (!m_manager) {
        m_manager = NetworkManagers::make();
        connect(m_manager, &QNetworkAccessManager::finished, this, &vek_WebImage::slot_data);
    }
    dropPending();
    QNetworkReply *reply = m_manager->get(QNetworkRequest(QUrl(url, QUrl::TolerantMode)));
    m_pending = reply;
    // The same trust in the server's certificate as for its API.
    connect(reply, &QNetworkReply::sslErrors, reply,
            [reply](const QList<QSslError> &errors) { CorvaneApiClient::settleSslErrors(reply, errors); });
}

void vek_WebImage::showFallback()
{
    dropPending();
    setToolTip(QString());
    showImageFile(m_fallbackImagePath);
}

void vek_WebImage::showImageFile(const QString &path)
{
    showScaled(QPixmap(path));
}

void vek_WebImage::dropPending()
{
    QNetworkReply *reply = m_pending;
    // The pointer is cleared before the abort, so a finished signal from the aborted reply reaches
    // slot_data as a stale reply and is only deleted.
    m_pending = nullptr;
    if (reply)
        reply->abort();
}

void vek_WebImage::slot_data(QNetworkReply *reply)
{
    if (reply != m_pending) {
        reply->deleteLater();
        return;
    }
    m_pending = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        showFallback();
    } else {
        QPixmap image;
        image.loadFromData(reply->readAll());
        showScaled(image);
        setToolTip(QString());
    }
    reply->deleteLater();
}

void vek_WebImage::showScaled(const QPixmap &image)
{
    // The image is stretched to exactly 56 × 24 whatever its aspect ratio, so a 120 × 40 source
    // becomes 56 × 24.
    m_image = image.scaled(56, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    setPixmap(m_image);
    resize(56, 24);
}

void vek_WebImage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit signal_clicked();
}
