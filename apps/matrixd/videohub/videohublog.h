#pragma once

#include <QLoggingCategory>

// matrixd.videohub: the server's and every connection's lines, each after "videohub: ".
Q_DECLARE_LOGGING_CATEGORY(lcVideohub)
