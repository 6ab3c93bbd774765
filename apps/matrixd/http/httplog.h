#pragma once

#include <QLoggingCategory>

// Everything the web surface logs: matrixd.http.
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
