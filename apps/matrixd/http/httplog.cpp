/*
 * Defines the matrixd.http category that the header declares.
 */
#include "http/httplog.h"

Q_LOGGING_CATEGORY(lcHttp, "matrixd.http")
