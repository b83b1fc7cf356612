#pragma once
// A header that paints its sections as plain white cells with the text on the left
// and the sort arrow beside the text of the sorted section.

#include <QHeaderView>
#include <QPixmap>

class VekHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    VekHeaderView(int firstSectionIndent, Qt::Orientation orientation, QWidget *parent = nullptr);

    void setFirstSectionIndent(int indent) { m_firstSectionIndent = indent; }
    void setSortArrowShown(bool shown) { m_sortArrowShown = shown; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    int m_firstSectionIndent;
    QPixmap m_upArrow;
    QPixmap m_downArrow;
    bool m_sortArrowShown = true;
};
