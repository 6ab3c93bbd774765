#pragma once

#include "http/httpreply.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The page's files, built into matrixd as Qt resources and read once: index.html at /, its
// script, style sheet and icon beside it, and the OpenAPI document that /api/v1/ serves.
class PageFiles {
public:
    PageFiles();

    // The paths the page's files are served at ("" for index.html), those that could be read.
    QStringList paths() const;
    // A file of the page, which the browser may keep but must check again.
    HttpReply page(const QString& path) const;
    // The OpenAPI document: an API answer, never kept.
    HttpReply openApi() const;

private:
    struct File {
        QByteArray contentType;
        QByteArray body;
    };

    static std::optional<File> read(const QString& file);

    QHash<QString, File> pages_; // by the path served at
    File openApi_;
};
