#pragma once
// What the kit's label-based buttons share: their id, their own enabled flag,
// the look state and the count badge.

#include <QSize>

class QPainter;
class QRect;

class BaseButton
{
public:
    enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    explicit BaseButton(int initialState = Normal) : m_state(initialState) {}
    virtual ~BaseButton() = default;

    // Size scaled by the kit's display scale and rounded.
    virtual void setScaledSize(int width, int height) = 0;

    void setId(int id) { m_id = id; }
    void setEnabledFlag(bool enabled) { m_enabled = enabled; }
    int state() const { return m_state; }
    // A positive count is shown in a red badge, at most 99.
    void setCount(int count) { m_count = count; }
    int count() const { return m_count; }

protected:
    static QSize scaledSize(int width, int height);
    void paintCount(QPainter &painter, const QRect &circle);

    int m_id = 0;
    bool m_pressed = false;
    bool m_enabled = true;
    int m_state;
    int m_count = 0;
};
