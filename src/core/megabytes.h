#pragma once

#include <QString>
#include <QtGlobal>

namespace tillmesh {

// `value` with exactly one decimal place, rounded like printf("%.1f") from its binary value (ties
// to even: 0.25 shows as "0.2"); QString::number does not round that way.
QString one_decimal(double value);

// `bytes` in MB (1024 × 1024) with one decimal place, rounded like printf; no unit.
QString format_mb(qint64 bytes);

} // namespace tillmesh
