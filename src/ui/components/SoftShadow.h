#pragma once

// The blurred shadow of a rounded rectangle: it fades from the shape's edge the way a gaussian
// blur of the shape does, from about half its colour at the edge to nothing a blur and a half
// beyond it. Place it behind the shape, filling the shape's bounds; it draws outside them.
//
// The blurred picture is drawn once for a size, corner, blur, colour and pixel ratio and shared
// by every shadow that needs the same one. A shape large enough to have a flat run along an edge
// is drawn from a picture of a smaller shape whose middle rows and columns are stretched, so a
// card that grows or shrinks keeps its picture. Both the hardware and the software scene graph
// draw it.

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velka::ui {

// How far beyond the shape's edge the shadow of `blur` reaches, in device pixels at
// `devicePixelRatio`.
int softShadowReach(qreal blur, qreal devicePixelRatio);

// The shadow picture of a rounded rectangle of `shapeSize` device pixels with corners of
// `radius` device pixels, blurred by `blur` device pixels (a gaussian of half that deviation),
// in `color`: premultiplied, with softShadowReach() of margin on every side around the shape.
QImage softShadowImage(QSizeF shapeSize, qreal radius, qreal blur, const QColor& color);

class SoftShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    // The corner radius of the shape it shades.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shapeChanged)
public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal blur() const { return m_blur; }
    void setBlur(qreal blur);
    qreal offsetY() const { return m_offsetY; }
    void setOffsetY(qreal offsetY);

signals:
    void shapeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void changeShape();

    QColor m_color = QColor::fromRgbF(0, 0, 0, 0.2f);
    qreal m_radius = 8;
    qreal m_blur = 8;
    qreal m_offsetY = 4;
};

} // namespace velka::ui
