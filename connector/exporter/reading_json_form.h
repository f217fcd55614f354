// The JSON form of a Reading inside the service's printer documents.
#pragma once

#include <nlohmann/json.hpp>

#include "connector/snmpcollector/reading.h"

namespace exporter {

nlohmann::ordered_json ReadingJsonForm(const snmpcollector::Reading& reading);

}  // namespace exporter
