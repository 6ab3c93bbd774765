/*
 * Loads the page's files and the OpenAPI document from the Qt resource root once, in the
 * constructor, and serves them from memory afterwards. A file that cannot be opened is left out
 * rather than failing construction.
 */
#include "http/pagefiles.h"

#include <QFile>

#include <array>
#include <utility>

namespace {

const QString kPageRoot = QStringLiteral(":/matrixd/http/page/");

// The page's files, by the path they are served at.
const std::array<std::pair<const char*, const char*>, 4> kPageFiles = {{
    {"", "index.html"},
    {"app.js", "app.js"},
    {"app.css", "app.css"},
    {"favicon.svg", "favicon.svg"},
}};
const char* const kOpenApiFile = "openapi.json";

// The type is chosen by extension; anything else, such as openapi.json, is served as JSON.
QByteArray contentTypeOf(const QString& file)
{
    if (file.endsWith(QStringLiteral(".html")))
        return "text/html; charset=utf-8";
    if (file.endsWith(QStringLiteral(".js")))
        return "text/javascript; charset=utf-8";
    if (file.endsWith(QStringLiteral(".css")))
        return "text/css; charset=utf-8";
    if (file.endsWith(QStringLiteral(".svg")))
        return "image/svg+xml";
    return "application/json";
}

} // namespace

std::optional<PageFiles::File> PageFiles::read(const QString& file)
{
    QFile resource(kPageRoot + file);
    if (!resource.open(QIODevice::ReadOnly))
        return std::nullopt;
    return File{contentTypeOf(file), resource.readAll()};
}

// A missing OpenAPI resource leaves openApi_ empty, so openApi() then answers 200 with no body and
// no content type.
PageFiles::PageFiles() : openApi_(read(QString::fromLatin1(kOpenApiFile)).value_or(File{}))
{
    for (const auto& [path, file] : kPageFiles) {
        if (auto read = PageFiles::read(QString::fromLatin1(file)))
            pages_.insert(QString::fromLatin1(path), *read);
    }
}

QStringList PageFiles::paths() const
{
    QStringList paths;
    for (const auto& [path, file] : kPageFiles) {
        // This walks kPageFiles rather than the hash, so the paths keep the table's order.
        if (pages_.contains(QString::fromLatin1(path)))
            paths << QString::fromLatin1(path);
    }
    return paths;
}

HttpReply PageFiles::page(const QString& path) const
{
    // A path not in pages_ yields an empty File, so callers pass one of paths().
    const File file = pages_.value(path);
    return HttpReply::file(file.contentType, file.body);
}

HttpReply PageFiles::openApi() const
{
    return {200, openApi_.contentType, openApi_.body, {}};
}
