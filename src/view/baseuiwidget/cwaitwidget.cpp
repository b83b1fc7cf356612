#include "view/baseuiwidget/cwaitwidget.h"

#include "mgr/vekconfig.h"

#include <QGridLayout>
#include <QLabel>

CWaitWidget::CWaitWidget(QWidget *parent)
    : QWidget(parent), m_label(new QLabel(tr("Waiting"), this))
{
    setBackgroundRgba(this, 255, 255, 255, 223);

    auto *grid = new QGridLayout(this);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 0);
    grid->setRowMinimumHeight(1, 0);
    grid->setRowStretch(2, 0);
    grid->setRowMinimumHeight(2, 40);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);
    grid->setColumnMinimumWidth(1, 250);
    grid->setColumnStretch(2, 1);
    m_label->setAlignment(Qt::AlignCenter);
    grid->addWidget(m_label, 2, 1);
}

void CWaitWidget::showText(const QString &text)
{
    m_label->setText(text.isEmpty() ? tr("Waiting") : text);
    raise();
    show();
}

void CWaitWidget::setText(const QString &text)
{
    m_label->setText(text);
}
