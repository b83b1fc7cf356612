/*
 * Shows a centred message over an empty table on a transparent background; setText replaces the
 * default message and text reads it back.
 */
#include "view/table/cnullwidget.h"

#include "mgr/vekconfig.h"

#include <QGridLayout>
#include <QLabel>

CNullWidget::CNullWidget(QWidget *parent)
    : QWidget(parent), m_label(new QLabel(this))
{
    // Fully transparent: the table shows through around the text.
    setBackgroundRgba(this, 0, 255, 0, 0);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // Rows 0 and 3 and columns 0 and 2 take all spare space, so the label in row 2, column 1 stays
    // centred. Row 1 keeps a 10-pixel gap above it, and column 1 stays at least 250 wide.
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 0);
    grid->setRowStretch(2, 0);
    grid->setRowStretch(3, 1);
    grid->setRowMinimumHeight(1, 10);
    grid->setRowMinimumHeight(2, 60);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);
    grid->setColumnStretch(2, 1);
    grid->setColumnMinimumWidth(1, 250);

    // Shown as typed: the overlay's text never carries markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setText(tr("The current content is empty."));
    grid->addWidget(m_label, 2, 1, Qt::AlignCenter);

    setContextMenuPolicy(Qt::CustomContextMenu);
    setFocus();
}

void CNullWidget::setText(const QString &text)
{
    m_label->setText(text);
}

QString CNullWidget::text() const
{
    return m_label->text();
}
