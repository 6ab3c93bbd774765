#pragma once

#include <QLoggingCategory>

// matrixd.mqtt: what the bridge and its broker connection tell, each line after "mqtt: ".
Q_DECLARE_LOGGING_CATEGORY(lcMqtt)
