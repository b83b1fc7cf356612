#include "view/basedialog.h"

#include "mgr/defaults.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/cbutton.h"
#include "view/baseuiwidget/cwaitwidget.h"
#include "view/kitresources.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
const int titleBarFullHeight = 36;
}

BaseDialog::BaseDialog(QWidget *parent, bool hasTitleBar)
    : QDialog(parent),
      m_grid(new QGridLayout),
      m_scale(displayScale),
      m_titleBarHeight(hasTitleBar ? titleBarFullHeight : 0),
      m_centralWidget(new QWidget),
      m_titleLabel(new QLabel(this)),
      m_closeButton(new C_Button(this)),
      m_minimizeButton(new C_Button(this))
{
    initKitResources();
    setWindowIcon(QIcon(QStringLiteral(":/oem_icon/appicon.png")));
    // Keeps the dialog type, so that a dialog given a parent stays a window of its own.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    clearGridSpacing(m_grid);
    m_grid->setContentsMargins(9, 7, 9, 11);
    m_grid->setRowStretch(0, 0);
    m_grid->setRowMinimumHeight(0, m_titleBarHeight);
    m_grid->setRowStretch(1, 1);
    m_grid->setColumnStretch(0, 0);
    m_grid->setColumnMinimumWidth(0, 20);
    m_grid->setColumnStretch(1, 1);
    m_grid->setColumnStretch(2, 0);
    m_grid->setColumnMinimumWidth(2, 14);
    m_grid->setColumnStretch(3, 0);
    m_grid->setColumnMinimumWidth(3, 14);
    setLayout(m_grid);

    if (hasTitleBar) {
        m_titleLabel->setText(tr("Title Name"));
        m_grid->addWidget(m_titleLabel, 0, 1);
        m_grid->addWidget(m_closeButton, 0, 2);
        m_grid->addWidget(m_minimizeButton, 0, 2);
    } else {
        m_titleLabel->hide();
        m_closeButton->hide();
    }
    setTextColor(m_titleLabel, 0xFFFFFF);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_minimizeButton->setObjectName(QStringLiteral("minimizeButton"));
    const QString close = QStringLiteral(":/image/close.png");
    const QString minimize = QStringLiteral(":/image/minimize.png");
    m_closeButton->setImages({close, close, close});
    m_minimizeButton->setImages({minimize, minimize, minimize});
    m_minimizeButton->hide();

    m_grid->addWidget(m_centralWidget, 1, 0, 1, 4);
    baseDialogRegistry.insert(this, this);
}

BaseDialog::~BaseDialog()
{
    baseDialogRegistry.remove(this);
}

void BaseDialog::setTitle(const QString &title)
{
    m_titleLabel->setText(title);
    setWindowTitle(title);
}

void BaseDialog::setMinimizeMode(bool on)
{
    m_minimizeButton->setVisible(on);
    m_closeButton->setVisible(!on);
}

void BaseDialog::initOnce()
{
    if (m_built)
        return;
    // Marked first: initUi may run an event loop that shows the dialog again.
    m_built = true;
    connect(m_closeButton, &C_Button::clicked, this, &BaseDialog::slot_close);
    connect(m_minimizeButton, &C_Button::clicked, this, &BaseDialog::slot_small);
    initUi();
}

int BaseDialog::exec()
{
    initOnce();
    activateWindow();
    return QDialog::exec();
}

void BaseDialog::show()
{
    initOnce();
    activateWindow();
    QWidget::show();
}

void BaseDialog::slot_close()
{
    if (!m_closeBlocked)
        reject();
}

void BaseDialog::slot_small()
{
    showMinimized();
}

void BaseDialog::showWaiting(const QString &text)
{
    if (!m_waitWidget)
        m_waitWidget = new CWaitWidget(m_centralWidget);
    ++m_waitCount;
    m_waitWidget->setGeometry(m_centralWidget->rect());
    if (!text.isEmpty())
        m_waitWidget->showText(text);
    m_waitWidget->show();
}

void BaseDialog::hideWaiting()
{
    m_waitCount = qMax(0, m_waitCount - 1);
    if (m_waitCount == 0 && m_waitWidget)
        m_waitWidget->hide();
}

void BaseDialog::rejectOthers(BaseDialog *keep)
{
    const QList<BaseDialog *> dialogs = baseDialogRegistry.keys();
    for (BaseDialog *dialog : dialogs) {
        if (dialog != keep && baseDialogRegistry.contains(dialog))
            dialog->reject();
    }
}

void BaseDialog::activateAll()
{
    const QList<BaseDialog *> dialogs = baseDialogRegistry.keys();
    for (BaseDialog *dialog : dialogs)
        dialog->activateWindow();
}

void BaseDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->pos().y() <= m_titleBarHeight) {
        m_dragOffset = event->globalPos() - pos();
        m_dragging = true;
    }
}

void BaseDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        move(event->globalPos() - m_dragOffset);
}

void BaseDialog::mouseReleaseEvent(QMouseEvent *)
{
    // A window dragged above the screen's top edge could no longer be grabbed.
    if (y() < 0)
        move(x(), 0);
    m_dragging = false;
}

void BaseDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_waitWidget)
        m_waitWidget->setGeometry(0, 0, width() - 18, height() - m_titleBarHeight - 18);
}

void BaseDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    const int t = m_titleBarHeight;

    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 9; ++i) {
        const int inset = 9 - i;
        painter.setPen(QColor(170, 170, 170, int(150 - 50 * std::sqrt(double(i)))));
        painter.drawRoundedRect(QRect(inset, inset, w - 2 * inset, h - 2 * inset), 4, 4);
    }
    painter.fillRect(QRect(9, 7, w - 18, t), QColor(82, 144, 245));
    painter.fillRect(QRect(9, t + 7, w - 18, 1), QColor(221, 221, 221));
    painter.fillRect(QRect(9, t + 8, w - 18, h - t - 19), Qt::white);
}
