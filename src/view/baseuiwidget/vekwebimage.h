#pragma once
// A label that fetches an image from a URL and shows it at 56 × 24, falling back
// to a local image when the fetch fails.

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QString>

class vek_WebImage : public QLabel
{
    Q_OBJECT
public:
    explicit vek_WebImage(const QString &fallbackImagePath, QWidget *parent = nullptr);
    ~vek_WebImage() override;

    void load(const QString &url);
    void showFallback();
    void showImageFile(const QString &path);

signals:
    void signal_clicked();

public slots:
    void slot_data(QNetworkReply *reply);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void showScaled(const QPixmap &image);

    QString m_fallbackImagePath;
    void dropPending();

    QPixmap m_image;
    // Both are deleted at the process's end if still there.
    QPointer<QNetworkAccessManager> m_manager;
    // The one fetch whose answer may still be shown: an older one that comes
    // late would cover a newer image or the fallback.
    QPointer<QNetworkReply> m_pending;
};
