#pragma once

#include <QString>

// Where an error is, as every configuration error begins: "FILE:LINE: ", "FILE: " when no
// line applies, nothing without a file.
QString configPlace(const QString& file, int line);
// "FILE:LINE: " only where a line of the file applies, else nothing: for what the command line
// may have given instead of the file (a --share, a --videohub).
QString configLinePlace(const QString& file, int line);
