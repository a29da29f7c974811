#pragma once

#include "core/json.h"

#include <QString>

namespace tillmesh {

// Lower case by the full Unicode rules, as the search compares texts: capital umlauts become small
// ones, one character may become several ("İ" becomes "i" and a combining dot), and a capital
// sigma at the end of a word becomes the final sigma.
QString search_lower(const QString& text);

// The text form of a directory entry's "id" for the search: empty when absent or null, a string
// as it stands, a whole number as its decimal digits, any other value as its JSON text.
QString id_text(const Json& entry);

} // namespace tillmesh
