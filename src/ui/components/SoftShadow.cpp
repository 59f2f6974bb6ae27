#include "ui/components/SoftShadow.h"

#include <QCache>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace velka::ui {

namespace {

// The radii of three box filters whose successive averages come close to a gaussian of
// deviation `sigma`; unlike the gaussian they end, at the sum of the radii.
std::array<int, 3> boxRadii(qreal sigma)
{
    std::array<int, 3> radii{0, 0, 0};
    if (!(sigma > 0)) {
        return radii;
    }
    const qreal variance = sigma * sigma;
    int lower = int(std::floor(std::sqrt(4 * variance + 1)));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    // How many of the three boxes take the narrower width so that the variances add up.
    const int narrow = std::clamp(int(std::lround((12 * variance - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4))), 0, 3);
    for (int i = 0; i < 3; ++i) {
        radii[std::size_t(i)] = ((i < narrow ? lower : upper) - 1) / 2;
    }
    return radii;
}

// One pass of a box filter of `radius` along `count` values `stride` apart, nothing outside.
void boxPass(float* values, int count, int stride, int radius, std::vector<float>& scratch)
{
    if (radius <= 0) {
        return;
    }
    scratch.assign(std::size_t(count), 0.f);
    const float scale = 1.f / float(2 * radius + 1);
    double sum = 0;
    for (int i = 0; i < std::min(radius, count); ++i) {
        sum += values[std::ptrdiff_t(i) * stride];
    }
    for (int i = 0; i < count; ++i) {
        if (i + radius < count) {
            sum += values[std::ptrdiff_t(i + radius) * stride];
        }
        if (i - radius - 1 >= 0) {
            sum -= values[std::ptrdiff_t(i - radius - 1) * stride];
        }
        scratch[std::size_t(i)] = float(sum) * scale;
    }
    for (int i = 0; i < count; ++i) {
        values[std::ptrdiff_t(i) * stride] = scratch[std::size_t(i)];
    }
}

// Pictures already drawn, shared by every shadow of every window (the windows' render threads
// may ask at once).
QMutex cacheMutex;
QCache<QString, QImage>& imageCache()
{
    // About 16 MB of pictures; a hovered button animating its blur passes through a few dozen.
    static QCache<QString, QImage> cache(16 * 1024 * 1024);
    return cache;
}

QImage cachedShadowImage(QSizeF shapeSize, qreal radius, qreal blur, const QColor& color)
{
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(shapeSize.width(), 0, 'f', 3)
                            .arg(shapeSize.height(), 0, 'f', 3)
                            .arg(radius, 0, 'f', 3)
                            .arg(blur, 0, 'f', 3)
                            .arg(color.rgba64().toArgb32(), 8, 16);
    {
        const QMutexLocker lock(&cacheMutex);
        if (const QImage* found = imageCache().object(key)) {
            return *found;
        }
    }
    QImage image = softShadowImage(shapeSize, radius, blur, color);
    const QMutexLocker lock(&cacheMutex);
    imageCache().insert(key, new QImage(image), int(std::min<qsizetype>(image.sizeInBytes(), 16 * 1024 * 1024)));
    return image;
}

// The scene graph node of one shadow: the texture of its picture and the nine pieces it is drawn
// in. The pieces are made once and then only changed: the software scene graph draws a node added
// to a subtree that has moved since (a scrolled page) where the subtree was before.
class ShadowNode final : public QSGNode {
public:
    explicit ShadowNode(QQuickWindow& window)
    {
        for (QSGImageNode*& piece : pieces) {
            piece = window.createImageNode();
            piece->setOwnsTexture(false);
            piece->setFiltering(QSGTexture::Linear);
            appendChildNode(piece);
        }
    }

    QString key;
    std::unique_ptr<QSGTexture> texture;
    std::array<QSGImageNode*, 9> pieces{};
};

} // namespace

int softShadowReach(qreal blur, qreal devicePixelRatio)
{
    const std::array<int, 3> radii = boxRadii(blur * devicePixelRatio / 2);
    return radii[0] + radii[1] + radii[2];
}

QImage softShadowImage(QSizeF shapeSize, qreal radius, qreal blur, const QColor& color)
{
    const int reach = softShadowReach(blur, 1);
    const int width = int(std::ceil(shapeSize.width())) + 2 * reach;
    const int height = int(std::ceil(shapeSize.height())) + 2 * reach;
    if (width <= 0 || height <= 0) {
        return {};
    }
    QImage shape(width, height, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal corner = std::clamp(radius, 0.0, std::min(shapeSize.width(), shapeSize.height()) / 2);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(reach, reach), shapeSize), corner, corner);
        painter.fillPath(path, Qt::white);
    }

    std::vector<float> alpha(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = float(qAlpha(line[x])) / 255.f;
        }
    }
    std::vector<float> scratch;
    for (const int boxRadius : boxRadii(blur / 2)) {
        for (int y = 0; y < height; ++y) {
            boxPass(alpha.data() + std::ptrdiff_t(y) * width, width, 1, boxRadius, scratch);
        }
        for (int x = 0; x < width; ++x) {
            boxPass(alpha.data() + x, height, width, boxRadius, scratch);
        }
    }

    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    const float opacity = float(color.alphaF());
    const float red = float(color.redF());
    const float green = float(color.greenF());
    const float blue = float(color.blueF());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float a = std::clamp(alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)], 0.f, 1.f) * opacity;
            const auto channel = [a](float c) { return int(std::lround(c * a * 255.f)); };
            line[x] = qRgba(channel(red), channel(green), channel(blue), int(std::lround(a * 255.f)));
        }
    }
    return out;
}

SoftShadow::SoftShadow(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void SoftShadow::setColor(const QColor& color)
{
    if (color != m_color) {
        m_color = color;
        changeShape();
    }
}

void SoftShadow::setRadius(qreal radius)
{
    if (radius != m_radius) {
        m_radius = radius;
        changeShape();
    }
}

void SoftShadow::setBlur(qreal blur)
{
    if (blur != m_blur) {
        m_blur = blur;
        changeShape();
    }
}

void SoftShadow::setOffsetY(qreal offsetY)
{
    if (offsetY != m_offsetY) {
        m_offsetY = offsetY;
        changeShape();
    }
}

void SoftShadow::changeShape()
{
    emit shapeChanged();
    update();
}

void SoftShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        update();
    }
}

void SoftShadow::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged) {
        update();
    }
}

QSGNode* SoftShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<ShadowNode*>(old);
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const qreal blur = std::max<qreal>(m_blur, 0);
    if (!window() || width() <= 0 || height() <= 0 || m_color.alpha() == 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new ShadowNode(*window());
    }

    // Everything in device pixels from here: the picture is drawn for the screen's pixels.
    const QSizeF shape(width() * ratio, height() * ratio);
    const qreal corner = std::clamp(m_radius, 0.0, std::min(width(), height()) / 2) * ratio;
    const int reach = softShadowReach(blur, ratio);
    // Rows and columns this far from the shape's edges see neither a corner nor the far edge, so
    // they are alike and a picture of a smaller shape can be stretched there.
    const int flatRun = 2 * (int(std::ceil(corner)) + reach) + 4;
    const bool stretchX = shape.width() > flatRun;
    const bool stretchY = shape.height() > flatRun;
    const QSizeF core(stretchX ? flatRun : shape.width(), stretchY ? flatRun : shape.height());
    const QImage image = cachedShadowImage(core, corner, blur * ratio, m_color);
    if (image.isNull()) {
        delete node;
        return nullptr;
    }

    // A replaced texture lives until no piece refers to it any more: handing a piece its new
    // texture compares it with the other pieces' materials, which still hold the old one.
    std::unique_ptr<QSGTexture> replaced;
    const QString key = QString::number(image.cacheKey());
    if (node->key != key || !node->texture) {
        replaced = std::move(node->texture);
        node->texture.reset(window()->createTextureFromImage(image, QQuickWindow::TextureHasAlphaChannel));
        node->key = key;
    }

    // The picture's edges sit at the shape's edges moved out by the reach, and down by the offset.
    // A stretched axis is cut in three: the two ends as drawn and a middle run of two alike
    // pixels spread over the rest.
    struct Slice {
        qreal source;
        qreal sourceLength;
        qreal target;
        qreal targetLength;
    };
    const auto slices = [ratio, reach](bool stretched, int pictureLength, qreal shapeLength) {
        const qreal start = -reach / ratio;
        if (!stretched) {
            return std::vector<Slice>{{0, qreal(pictureLength), start, pictureLength / ratio}};
        }
        const int middle = pictureLength / 2 - 1;
        const qreal total = (shapeLength + 2 * reach) / ratio;
        const qreal head = middle / ratio;
        const qreal tail = (pictureLength - middle - 2) / ratio;
        return std::vector<Slice>{{0, qreal(middle), start, head},
                                  {qreal(middle), 2, start + head, total - head - tail},
                                  {qreal(middle + 2), qreal(pictureLength - middle - 2), start + total - tail, tail}};
    };
    const std::vector<Slice> columns = slices(stretchX, image.width(), shape.width());
    const std::vector<Slice> rows = slices(stretchY, image.height(), shape.height());
    // A piece that an axis drawn whole does not need is drawn empty.
    std::size_t used = 0;
    for (const Slice& row : rows) {
        for (const Slice& column : columns) {
            QSGImageNode* piece = node->pieces[used++];
            piece->setTexture(node->texture.get());
            piece->setSourceRect(QRectF(column.source, row.source, column.sourceLength, row.sourceLength));
            piece->setRect(QRectF(column.target, row.target + m_offsetY, column.targetLength, row.targetLength));
        }
    }
    for (; used < node->pieces.size(); ++used) {
        node->pieces[used]->setTexture(node->texture.get());
        node->pieces[used]->setRect(QRectF());
    }
    return node;
}

} // namespace velka::ui
