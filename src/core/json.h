#pragma once

#include <nlohmann/json.hpp>

namespace tillmesh {

// Every JSON document of the program keeps its members in insertion order.
using Json = nlohmann::ordered_json;

} // namespace tillmesh
