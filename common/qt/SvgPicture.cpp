/*
 * Draws an SVG resource over the whole of a transparent pixmap of the given size.
 */
#include "common/qt/SvgPicture.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kuv {

QPixmap SvgPixmap(const QString& resource, const QSize& size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace kuv
