/*
 * Constructs the kit's menu bar, adding nothing to QMenuBar.
 */
#include "view/baseuiwidget/vekmenubar.h"

VekMenuBar::VekMenuBar(QWidget *parent)
    : QMenuBar(parent)
{
}
