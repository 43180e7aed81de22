// Pictures of the windows are SVG resources drawn at the size they are shown.
#pragma once

#include <QPixmap>
#include <QString>

namespace kuv {

QPixmap SvgPixmap(const QString& resource, const QSize& size);

}  // namespace kuv
