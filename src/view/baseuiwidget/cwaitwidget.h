#pragma once
// A translucent white overlay with a centred text and a turning spinner above
// it, laid over content that waits.

#include <QBasicTimer>
#include <QPixmap>
#include <QVector>
#include <QWidget>

class QLabel;

class CWaitWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CWaitWidget(QWidget *parent = nullptr);

    // Shows text ("Waiting" when empty) and brings the overlay to the front.
    void showText(const QString &text);
    void setText(const QString &text);

    // Eight frames of the spinner image, each turned 45 degrees further.
    const QVector<QPixmap> &spinnerFrames() const { return m_frames; }
    bool isSpinning() const { return m_spinTimer.isActive(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QLabel *m_label;
    QLabel *m_spinner;
    QVector<QPixmap> m_frames;
    int m_frame = 0;
    QBasicTimer m_spinTimer;
};
